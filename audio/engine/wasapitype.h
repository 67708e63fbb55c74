#pragma once

#include <string>

namespace engine {

// The WASAPI-style type number (BASS_WASAPI_TYPE_*, 0..9) of a PortAudio device, derived from its
// name as PortAudio/ALSA report it ("HDA Intel PCH: ALC892 Analog (hw:0,0)", "HDMI 0 (hw:0,3)",
// "USB Headset: Audio (hw:2,0)", "system", "pulse"). The first rule that matches, on the name in
// lower case:
//   "hdmi" or "displayport"                        -> 9 HDMI
//   "spdif", "s/pdif", "iec958", "optical"         -> 8 SPDIF
//   "digital"                                      -> 7 Digital
//   "headset"                                      -> 5 Headset
//   "handset"                                      -> 6 Handset
//   "headphone"                                    -> 3 Headphones
//   "mic"                                          -> 4 Microphone
//   "line"                                         -> 2 Line level
//   "network", "rtp", "raop", "airplay"            -> 0 Network device
//   otherwise: a capture device                    -> 2 Line level
//              an output device                    -> 1 Speakers
int wasapiTypeFor(const std::string& name, bool input);

} // namespace engine
