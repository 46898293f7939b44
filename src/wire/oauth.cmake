target_sources(zarured_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/oauth2_metadata.cpp
  ${CMAKE_CURRENT_LIST_DIR}/https_get.cpp)
