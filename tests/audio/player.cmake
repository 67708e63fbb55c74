# The player component and the play routines, driven on device 0's accelerated clock and capture.
zarpo_add_test(test_player
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_player.cpp ${CMAKE_CURRENT_LIST_DIR}/test_player_play.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_player_routines.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_player_support.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_player_support.h
  LIBS zarpo_audio zarpo_audiotestsupport LABELS audio TIMEOUT 300)
