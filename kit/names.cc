// names.cc: the name table. Short name/value pairs from configuration
// section 101; general entries rank at 0, a program's own at -128.

#include <cstdlib>
#include <cstring>

#include "kit.h"

namespace tlk {

namespace {

// Refuses the entry text with a warning: while start-up reads the
// configuration file, the report of that file (tlkini cfg); for a
// program's own call, which names no file, one of its own (nameadd own).
void refuse(int16_t cfg, int16_t own, const char *text) {
    if (state::argmode == modestartup)
        msgput("tlkini", cfg, sevwarning, text);
    else
        msgput("nameadd", own, sevwarning, text);
}

}  // namespace

void namecreate(int cap) {
    // A capacity whose table would pass 65535 bytes is refused like an
    // allocation that failed, so that a configuration file makes the same
    // table on every host.
    nameent *t = nullptr;
    if (cap > 0 && cap <= namecapmax)
        t = static_cast<nameent *>(std::calloc(static_cast<size_t>(cap), sizeof(nameent)));
    if (cap != 0 && t == nullptr) {
        msgfatal("tlkini", -7, nullptr);
    }
    // A second section-101 header makes a new table; the entries that
    // fit in it are kept, so nothing outside the array is ever touched.
    int keep = state::namecount < cap ? state::namecount : cap;
    if (keep > 0)
        memcpy(t, state::nametab, static_cast<size_t>(keep) * sizeof(nameent));
    std::free(state::nametab);
    state::nametab = t;
    state::namecap = static_cast<int16_t>(cap);
    state::namecount = static_cast<int16_t>(keep);
}

void nameadd(const char *text, int8_t prio) {
    if (text[0] >= '0' && text[0] <= '9') {
        refuse(-10, -3, text);
        return;
    }
    std::array<char, 8> name{};
    std::array<char, 8> value{};
    const char *p = text[0] != '\0' ? text + 1 : text;
    size_t n = 0;
    while (p[n] != '\0' && p[n] != ':')
        n++;
    memcpy(name.data(), p, n < 7 ? n : 7);
    if (p[n] == ':') {
        const char *v = p + n + 1;
        while (*v == ' ' || *v == '\t')
            v++;
        strbcpy(value, v);
    }
    for (int i = 0; i < state::namecount; i++) {
        nameent &e = state::nametab[i];
        if (nocasecmp(e.name.data(), name.data()) != 0)
            continue;
        if (e.prio < prio)
            strbcpy(e.value, value.data());
        else if (e.prio == prio)
            refuse(-9, -2, text);
        return;
    }
    if (state::namecount >= state::namecap) {
        refuse(-8, -1, text);
        return;
    }
    nameent &e = state::nametab[state::namecount];
    strbcpy(e.name, name.data());
    strbcpy(e.value, value.data());
    e.prio = prio;
    state::namecount++;
}

bool nametab(int i, const char **name, const char **value, int *prio) {
    if (i < 0 || i >= state::namecount)
        return false;
    const nameent &e = state::nametab[i];
    if (name != nullptr)
        *name = e.name.data();
    if (value != nullptr)
        *value = e.value.data();
    if (prio != nullptr)
        *prio = e.prio;
    return true;
}

const char *namefind(const char *name) {
    for (int i = 0; i < state::namecount; i++)
        if (nocasecmp(state::nametab[i].name.data(), name) == 0)
            return state::nametab[i].value.data();
    return nullptr;
}

}  // namespace tlk
