// ThrownText: the text of the CMVException a call throws, for tests that compare it with the
// text users and editors see. A call that throws nothing is a failure of the test, and the
// text is then "<nothing thrown>", so the comparison fails too and says why. Other exception
// types pass through to the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "framework/common/MVException.h"

namespace testsupport {

template <class F, class... A>
std::string ThrownText(F&& fCall, A&&... args) {
  try {
    std::forward<F>(fCall)(std::forward<A>(args)...);
  } catch (const Morvek::Data::Exceptions::CMVException& e) {
    return e.What();
  }
  ADD_FAILURE() << "nothing thrown";
  return "<nothing thrown>";
}

}  // namespace testsupport
