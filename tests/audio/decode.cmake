# Decoder side of the audio layer: shared fixtures (WAV writer, ffmpeg converters, analyser, local
# HTTP server) and the tests of the FFmpeg sources and the FFT.
add_library(zarpo_audiotestsupport STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fixtures.cpp ${CMAKE_CURRENT_LIST_DIR}/fixtures.h
  ${CMAKE_CURRENT_LIST_DIR}/httpserver.cpp ${CMAKE_CURRENT_LIST_DIR}/httpserver.h)
target_include_directories(zarpo_audiotestsupport PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zarpo_audiotestsupport PUBLIC zarpo_testmain Qt6::Core Threads::Threads)

zarpo_add_test(test_decode
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_decode.cpp ${CMAKE_CURRENT_LIST_DIR}/test_decode_fft.cpp
  LIBS zarpo_audio zarpo_audiotestsupport LABELS audio TIMEOUT 300)
zarpo_add_test(test_decode_net
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_decode_net.cpp
  LIBS zarpo_audio zarpo_audiotestsupport PkgConfig::FFMPEG LABELS audio TIMEOUT 300)
