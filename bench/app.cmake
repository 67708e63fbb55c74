# Soundboard window: building a 120-button grid, program start to first grid, and a button press
# to the first mixed frame through the whole window path against plain FFmpeg.
add_executable(bench_app ${CMAKE_CURRENT_LIST_DIR}/bench_app.cpp)
target_link_libraries(bench_app PRIVATE zarpo_benchsupport zarpo_app zarpo_ffmpegbaseline Qt6::Widgets)
target_compile_definitions(bench_app PRIVATE ZARPO_SCHEMA_DIR="${PROJECT_SOURCE_DIR}/data/schema"
  ZARPO_ICONS_DIR="${ZARPO_ICONS_DIR}")
add_dependencies(bench_app zarpo_icon_libraries)
