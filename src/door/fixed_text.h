// A text that always holds exactly N characters: shorter values are padded
// with blanks on the right, longer ones cut, as the drop files store them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hunchly {

template <std::size_t N>
class FixedText {
 public:
  FixedText() : text_(N, ' ') {}
  FixedText(std::string_view value) { Assign(value); }  // NOLINT: converts like a text
  FixedText& operator=(std::string_view value) {
    Assign(value);
    return *this;
  }
  const std::string& str() const { return text_; }
  operator std::string_view() const { return text_; }  // NOLINT
  char operator[](std::size_t i) const { return text_[i]; }
  static constexpr std::size_t size() { return N; }
  bool operator==(std::string_view other) const { return text_ == other; }
  bool operator==(const FixedText& other) const = default;

 private:
  void Assign(std::string_view value) {
    text_.assign(value.substr(0, N));
    text_.resize(N, ' ');
  }
  std::string text_;
};

}  // namespace hunchly
