// The Windows edition's notifications come with the Windows client. Until then a toast is dropped, as any toast
// the system cannot show is.
#include "toast.hpp"

namespace varkolin::desktop {

void show_toast(const ToastNotice&, std::function<void(const std::string&)>) {}

void close_toasts() {}

}  // namespace varkolin::desktop
