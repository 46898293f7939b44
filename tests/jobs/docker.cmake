zarured_add_test(docker_jobs_tests LABEL unit SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/docker_progress_test.cpp)
