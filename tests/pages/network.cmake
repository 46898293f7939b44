zarured_add_test(network_page_tests LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/network_page_test.cpp)

if(DEFINED ZARURED_TLS_PEER_DIR)
  zarured_add_test(network_page_peer_tests LABEL peer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/network_page_peer_test.cpp
    PROPERTIES ${ZARURED_TLS_PEER_PROPERTIES})
  target_compile_definitions(network_page_peer_tests PRIVATE ZARURED_TLS_PEER_DIR="${ZARURED_TLS_PEER_DIR}")
endif()
