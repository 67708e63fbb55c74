// Effects of the DirectX 8 family. For now the layer keeps each effect's parameters and applies no
// DSP; the effects DSP comes with the effects work (the player offers the effects, no screen of
// the program uses them).

#include "engine.h"

#include <cstring>
#include <map>

namespace engine {
namespace {

// One effect: the channel handle it was set on, its type, the priority as given, and its parameter
// struct kept as raw bytes.
struct Fx
{
    DWORD channel;
    DWORD type;
    int priority;
    // Exactly paramSize(type) bytes are copied in and out, so each supported parameter struct must
    // fit in these 64 bytes.
    unsigned char params[64];
};

std::map<HFX, Fx>& fxs()
{
    // Allocated once and never deleted, so the map stays usable during static destruction.
    static auto* m = new std::map<HFX, Fx>;
    return *m;
}

// Read and advanced only under the API lock.
HFX g_nextFx = 1;

// A zero result rejects the type in BASS_ChannelSetFX and is also the copy length for parameter
// reads and writes.
std::size_t paramSize(DWORD type)
{
    switch (type) {
    case BASS_FX_DX8_ECHO:
        return sizeof(BASS_DX8_ECHO);
    case BASS_FX_DX8_FLANGER:
        return sizeof(BASS_DX8_FLANGER);
    case BASS_FX_DX8_PARAMEQ:
        return sizeof(BASS_DX8_PARAMEQ);
    default:
        return 0;
    }
}

void defaults(Fx& fx)
{
    // Zeroing first leaves the bytes past the type's struct at zero.
    std::memset(fx.params, 0, sizeof(fx.params));
    if (fx.type == BASS_FX_DX8_ECHO) {
        BASS_DX8_ECHO e{50.f, 50.f, 500.f, 500.f, FALSE};
        std::memcpy(fx.params, &e, sizeof(e));
    } else if (fx.type == BASS_FX_DX8_FLANGER) {
        BASS_DX8_FLANGER f{50.f, 100.f, -50.f, 0.25f, 1, 2.f, 2};
        std::memcpy(fx.params, &f, sizeof(f));
    } else if (fx.type == BASS_FX_DX8_PARAMEQ) {
        BASS_DX8_PARAMEQ p{8000.f, 12.f, 0.f};
        std::memcpy(fx.params, &p, sizeof(p));
    }
}

// The effect, when its channel still exists (API lock held).
Fx* find(HFX h)
{
    auto it = fxs().find(h);
    if (it == fxs().end())
        return nullptr;
    // An effect whose channel has been freed is erased here on first lookup, so its handle then
    // fails like an unknown one.
    if (!lookup(it->second.channel)) {
        fxs().erase(it);
        return nullptr;
    }
    return &it->second;
}

} // namespace
} // namespace engine

using namespace engine;

HFX BASS_ChannelSetFX(DWORD handle, DWORD type, int priority)
{
    std::lock_guard<std::mutex> api(g().api);
    if (!lookup(handle)) {
        setError(BASS_ERROR_HANDLE);
        return 0;
    }
    if (paramSize(type) == 0) {
        setError(BASS_ERROR_ILLTYPE);
        return 0;
    }
    Fx fx{handle, type, priority, {}};
    defaults(fx);
    // The counter starts at 1, so the first handle is 0x20000001 and no handle is 0, the failure
    // value.
    const HFX h = 0x20000000u + g_nextFx++;
    fxs()[h] = fx;
    setError(BASS_OK);
    return h;
}

BOOL BASS_ChannelRemoveFX(DWORD handle, HFX fx)
{
    std::lock_guard<std::mutex> api(g().api);
    Fx* f = find(fx);
    // An effect handle used with a channel other than its own fails with the same handle error.
    if (!f || f->channel != handle) {
        setError(BASS_ERROR_HANDLE);
        return FALSE;
    }
    fxs().erase(fx);
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_FXSetParameters(HFX handle, const void* params)
{
    std::lock_guard<std::mutex> api(g().api);
    Fx* f = find(handle);
    if (!f) {
        setError(BASS_ERROR_HANDLE);
        return FALSE;
    }
    if (!params) {
        setError(BASS_ERROR_ILLPARAM);
        return FALSE;
    }
    // The caller must supply at least the type's struct size; the values are stored without any
    // range check.
    std::memcpy(f->params, params, paramSize(f->type));
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_FXGetParameters(HFX handle, void* params)
{
    std::lock_guard<std::mutex> api(g().api);
    Fx* f = find(handle);
    if (!f) {
        setError(BASS_ERROR_HANDLE);
        return FALSE;
    }
    if (!params) {
        setError(BASS_ERROR_ILLPARAM);
        return FALSE;
    }
    std::memcpy(params, f->params, paramSize(f->type));
    setError(BASS_OK);
    return TRUE;
}
