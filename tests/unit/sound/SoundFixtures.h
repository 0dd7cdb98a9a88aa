#pragma once
// AVI files with sound, made by the ffmpeg CLI at test time in the fixtures' folder.

#include <map>
#include <string>

#include "tests/unit/media/Fixtures.h"

namespace sound_test {

// Beeps of 1 kHz, 60 ms long, at 0.2, 0.7, 1.2 and 1.7 s: frames 2, 7, 12 and 17 of the
// 20 black frames at 10 fps.
constexpr double kFps = 10;
constexpr int kFrames = 20;
constexpr double kBeeps[] = {0.2, 0.7, 1.2, 1.7};
constexpr double kBeepSeconds = 0.06;

// `codec`: an ffmpeg audio encoder with its options, as in the table of the tests; `layout`:
// "first" (the sound is the file's first stream), "ahead" (its chunks come half a second
// before the pictures of their time), "tone" (a steady tone instead of beeps), "ramp" (stereo
// 16-bit PCM at 48 kHz whose sample n holds n mod 30000) or "" (video first, interleaved).
inline std::string SoundAvi(const std::string& codec, const std::string& layout = "") {
    static std::map<std::string, std::string> made;
    static fixtures::Cleanup cleanup;
    const std::string key = codec + "/" + layout;
    if (auto it = made.find(key); it != made.end()) return it->second;
    std::string name = "sound-" + codec + "-" + layout;
    for (char& c : name)
        if (c == ' ' || c == ':' || c == '/') c = '_';
    const std::string path = fixtures::Dir() + "/" + name + ".avi";
    std::string sound =
        "aevalsrc='if(gte(t\\,0.2)*lt(mod(t-0.2\\,0.5)\\,0.06)\\,0.5*sin(2*PI*1000*t)\\,0)':s="
        "48000:d=2";
    if (layout == "tone") sound = "sine=frequency=1000:sample_rate=48000:duration=2";
    if (layout == "ramp")
        sound = "aevalsrc='mod(n\\,30000)/32768|mod(n\\,30000)/32768':s=48000:d=2";
    const std::string video = "-f lavfi -i color=c=black:size=160x120:rate=10 ";
    const std::string audio = "-f lavfi -i \"" + sound + "\" ";
    std::string cmd = "ffmpeg -v error -y ";
    if (layout == "first")
        cmd += audio + video + "-map 0:a -map 1:v ";
    else
        cmd += video + audio + "-map 0:v -map 1:a ";
    if (layout == "ahead") cmd += "-audio_preload 500000 ";
    cmd += "-frames:v " + std::to_string(kFrames) + " -t 2 -c:v mjpeg -c:a " + codec + " " + path;
    if (!fixtures::Run(cmd)) return "";
    made[key] = path;
    return path;
}

}  // namespace sound_test
