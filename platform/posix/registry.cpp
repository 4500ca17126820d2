// The registry and the profile, kept in memory: the Linux command states the
// monitor's settings there from its options, and tests their cases.
#include <cstdlib>

#include "platform/posix/posix_state.h"

namespace {

// Caller holds the platform's lock while it uses the value.
const RegistryValue* FindValue(const WideChar* key, const WideChar* name) {
    auto k = PlatformState().registry.find(FoldKey(Text(key)));
    if (k == PlatformState().registry.end()) return nullptr;
    auto v = k->second.find(FoldKey(Text(name)));
    return v == k->second.end() ? nullptr : &v->second;
}

WideString Expand(const WideString& text) {
    WideString out;
    for (size_t i = 0; i < text.size(); ++i) {
        size_t end = text[i] == '%' ? text.find('%', i + 1) : WideString::npos;
        if (end == WideString::npos) {
            out.push_back(text[i]);
            continue;
        }
        const char* value = std::getenv(ToUtf8(text.substr(i + 1, end - i - 1)).c_str());
        if (value == nullptr) {
            out.append(text.substr(i, end - i + 1));
        } else {
            out.append(FromUtf8(value));
        }
        i = end;
    }
    return out;
}

}  // namespace

void SetRegistryDword(const WideString& key, const WideString& name, uint32_t value) {
    RegistryValue v;
    v.isDword = true;
    v.dword = value;
    auto hold = HoldPlatformState();
    PlatformState().registry[FoldKey(key)][FoldKey(name)] = v;
}

void SetRegistryString(const WideString& key, const WideString& name, const WideString& value,
                       bool expandable) {
    RegistryValue v;
    v.text = value;
    v.expandable = expandable;
    auto hold = HoldPlatformState();
    PlatformState().registry[FoldKey(key)][FoldKey(name)] = v;
}

void RemoveRegistryKey(const WideString& key) {
    auto hold = HoldPlatformState();
    PlatformState().registry.erase(FoldKey(key));
}

void SetProfileInt(const WideString& section, const WideString& key, uint32_t value) {
    auto hold = HoldPlatformState();
    PlatformState().profile[FoldKey(section) + WideChar('\n') + FoldKey(key)] = value;
}

bool ReadDwordValue(const WideChar* keyPath, const WideChar* valueName, uint32_t& value) {
    auto hold = HoldPlatformState();
    const RegistryValue* v = FindValue(keyPath, valueName);
    if (v == nullptr || !v->isDword) return false;
    value = v->dword;
    return true;
}

uint32_t ReadProfileInt(const WideChar* section, const WideChar* key, uint32_t defaultValue) {
    auto hold = HoldPlatformState();
    auto it =
        PlatformState().profile.find(FoldKey(Text(section)) + WideChar('\n') + FoldKey(Text(key)));
    return it == PlatformState().profile.end() ? defaultValue : it->second;
}

bool ReadControllerPath(const WideChar* keyPath, WideChar* path, int32_t units) {
    path[0] = 0;
    WideString text;
    {
        auto hold = HoldPlatformState();
        const RegistryValue* v = FindValue(keyPath, u"EXENAME");
        if (v == nullptr || v->isDword) return false;
        text = v->expandable ? Expand(v->text) : v->text;
    }
    if (text.size() + 1 > size_t(units)) return false;
    CopyCut(path, units, text);
    return true;
}
