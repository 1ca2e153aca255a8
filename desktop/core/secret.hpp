// Text that holds a secret (the session token): its buffer is wiped before it is released.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace varkolin::desktop {

// Overwrites every byte of `s`'s buffer, its spare capacity included.
void wipe(std::string& s);

class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text) : text_(std::move(text)) {}
    SecretText(const SecretText& other) : text_(other.text_) {}
    SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { wipe(other.text_); }
    SecretText& operator=(SecretText other) noexcept {
        std::swap(text_, other.text_);
        return *this;
    }
    ~SecretText() { wipe(text_); }

    std::string_view view() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    bool operator==(const SecretText& o) const { return text_ == o.text_; }

private:
    std::string text_;
};

}  // namespace varkolin::desktop
