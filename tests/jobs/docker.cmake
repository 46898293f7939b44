# The Docker jobs: download arithmetic, job conventions against a scripted server, and the real daemon.
zarured_add_test(docker_jobs_tests LABEL unit SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/docker_progress_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/docker_jobs_test.cpp)
