# The player component and the routines that start a sound file on it.
list(APPEND ZARPO_AUDIO_SOURCES
  zarpobase.h
  zarpospectrumpropertie.cpp zarpospectrumpropertie.h
  zarpoplayer.cpp zarpoplayer.h zarpoplayer_play.cpp zarpoplayer_transport.cpp
  playroutines.cpp playroutines.h)
