# The Docker Engine API client. docker_client.cpp is the one translation unit with Beast in it.
target_sources(zarured_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/docker_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/docker_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pull_lines.cpp)
