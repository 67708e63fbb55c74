# Decoder side of the audio layer: FFmpeg file and network sources feeding ring buffers, FFT.
list(APPEND ZARPO_AUDIO_SOURCES
  decode/decodeerrors.h decode/decodeerrors.cpp
  decode/ffmpeginput.h decode/ffmpeginput.cpp
  decode/ffmpegsource.h decode/ffmpegsource.cpp
  decode/fft.h decode/fft.cpp)
