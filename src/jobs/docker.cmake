target_sources(zarured_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/docker_jobs.cpp)
