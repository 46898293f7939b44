target_sources(zarured_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/oauth_meta.cpp)
