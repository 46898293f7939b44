# Pull progress: record framing and download table, and draining a burst of progress messages.
add_executable(docker_bench ${CMAKE_CURRENT_LIST_DIR}/docker_bench.cpp)
zarured_warnings(docker_bench)
target_link_libraries(docker_bench PRIVATE zarured_core benchmark::benchmark)

# Listing images through our client against a real daemon (scripts/bench.sh starts one).
add_executable(docker_client_bench ${CMAKE_CURRENT_LIST_DIR}/docker_client_bench.cpp)
zarured_warnings(docker_client_bench)
target_link_libraries(docker_client_bench PRIVATE zarured_core benchmark::benchmark)
