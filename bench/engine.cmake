# Engine side: trigger to first sound at the device callback against plain FFmpeg open + first
# samples; concurrent MP3 channels mixed in real time without underruns; offline mixing of 120
# inputs against `ffmpeg -filter_complex amix`.
add_executable(bench_engine ${CMAKE_CURRENT_LIST_DIR}/bench_engine.cpp)
target_link_libraries(bench_engine PRIVATE zarpo_benchsupport zarpo_audio zarpo_ffmpegbaseline Qt6::Core)
