zarured_add_test(oauth_metadata_tests LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/oauth_metadata_test.cpp)
