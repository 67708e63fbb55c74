# Decoder side: raw FFmpeg baseline (also used by the engine's trigger-to-first-frame benchmark),
# our sources' open-to-first-samples against it, and the exact MP3 length against ffprobe.
add_library(zarpo_ffmpegbaseline STATIC ${CMAKE_CURRENT_LIST_DIR}/ffmpegbaseline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ffmpegbaseline.h)
target_include_directories(zarpo_ffmpegbaseline PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zarpo_ffmpegbaseline PUBLIC PkgConfig::FFMPEG)

add_executable(bench_decode ${CMAKE_CURRENT_LIST_DIR}/bench_decode.cpp)
target_link_libraries(bench_decode PRIVATE zarpo_benchsupport zarpo_audio zarpo_ffmpegbaseline Qt6::Core)
