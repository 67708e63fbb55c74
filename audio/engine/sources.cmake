# Engine side of the audio layer: the library operations, channels, mixers, slides, syncs, the
# device outputs and the WASAPI-style devices. Files ending in "_rt" run on device callbacks.
list(APPEND ZARPO_AUDIO_SOURCES
  engine/audiolib.h engine/audiolib.cpp
  engine/engine.h engine/grace.h engine/eventqueue.h engine/dsp_rt.h
  engine/channel_rt.cpp engine/mixer_rt.cpp
  engine/streams.cpp engine/data.cpp engine/device.cpp engine/fx.cpp engine/notifier.cpp
  engine/procsource.h engine/procsource.cpp
  engine/output.h engine/output_clock.cpp engine/output_portaudio_rt.cpp
  engine/wavwriter.h engine/wavwriter.cpp
  engine/padevices.h engine/padevices.cpp
  engine/wasapitype.h engine/wasapi.cpp
  bass.h bass.cpp
  zarpodevice.h zarpodevice.cpp)
