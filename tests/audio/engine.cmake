# Engine side of the audio layer: the library operations on the no-sound clock with a captured
# output, errors, devices and the device enumerator, and the real PortAudio path when a JACK
# server runs.
zarpo_add_test(test_engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine.cpp ${CMAKE_CURRENT_LIST_DIR}/test_engine_support.h
          ${CMAKE_CURRENT_LIST_DIR}/test_engine_data.cpp
  LIBS zarpo_audio zarpo_audiotestsupport LABELS audio TIMEOUT 300)
zarpo_add_test(test_engine_errors
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_errors.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_engine_devices.cpp
  LIBS zarpo_audio zarpo_audiotestsupport LABELS audio TIMEOUT 120)
zarpo_add_test(test_engine_portaudio
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_portaudio.cpp
  LIBS zarpo_audio zarpo_audiotestsupport LABELS audio TIMEOUT 120)
