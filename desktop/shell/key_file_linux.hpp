#pragma once

#include <memory>

#include <glib.h>

namespace varkolin::desktop {

// A GLib key file (a desktop entry, the MIME handler list), freed with its owner.
struct KeyFileFree {
    void operator()(GKeyFile* k) const { g_key_file_free(k); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

}  // namespace varkolin::desktop
