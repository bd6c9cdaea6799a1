// Result<T>: a value or the Status that explains why there is none.
#pragma once

#include <cassert>
#include <optional>
#include <utility>

#include "base/status.h"

namespace veldiag {

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_value(std::move(value)) {}         // NOLINT: implicit by design
  Result(Status status) : m_status(std::move(status)) {  // NOLINT: implicit by design
    assert(!m_status.isOk() && "a Result without a value needs a failed Status");
  }

  bool isOk() const { return m_value.has_value(); }
  explicit operator bool() const { return isOk(); }
  const Status& status() const { return m_status; }

  // REQUIRES: isOk().
  T& value() & {
    assert(isOk());
    return *m_value;
  }
  const T& value() const& {
    assert(isOk());
    return *m_value;
  }
  T&& value() && {
    assert(isOk());
    return std::move(*m_value);
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  T valueOr(T fallback) const& { return isOk() ? *m_value : std::move(fallback); }

 private:
  std::optional<T> m_value;
  Status m_status;
};

}  // namespace veldiag

// Returns the failed Status of expr from the enclosing function.
#define VELDIAG_RETURN_IF_ERROR(expr) \
  do {                                \
    ::veldiag::Status _st = (expr);   \
    if (!_st.isOk()) return _st;      \
  } while (0)
