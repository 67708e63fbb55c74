# Data layer costs: creating a database from the schema, attaching, a committed button post.
if(benchmark_FOUND)
  add_executable(bench_data ${CMAKE_CURRENT_LIST_DIR}/bench_data.cpp)
  target_link_libraries(bench_data PRIVATE zarpo_data benchmark::benchmark)
  target_compile_definitions(bench_data PRIVATE ZARPO_SCHEMA_DIR="${PROJECT_SOURCE_DIR}/data/schema")
endif()
