# Player: trigger to first frame through the play routine, against plain FFmpeg.
add_executable(bench_player ${CMAKE_CURRENT_LIST_DIR}/bench_player.cpp)
target_link_libraries(bench_player PRIVATE zarpo_benchsupport zarpo_audio zarpo_ffmpegbaseline Qt6::Core)
