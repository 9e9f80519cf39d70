// CMVSingleton<T> (namespace Morvek::Common): the base of the process-wide services. The one
// instance is a function-local static of GetInstance: built on the first call, destroyed by
// the exit handlers in the reverse order of first use. A constructor that throws leaves no
// instance; the exception reaches the caller and the next call tries again.
// One instance per process: the framework is a shared library, and a service declares
// `extern template class CMVSingleton<S>;` in its header and instantiates it in its .cpp,
// so that the instance lives in the library that defines S.
// Threads: the first call must not race another first call (the runtime's guard makes it
// safe in practice); later calls may come from any thread.
// A service S derives from CMVSingleton<S>; it may keep its constructor private and make
// CMVSingleton<S> a friend.
#pragma once

namespace Morvek {
namespace Common {

template <class T>
class CMVSingleton {
 public:
  static T& GetInstance() {
    static T s_Instance;
    return s_Instance;
  }
  virtual ~CMVSingleton() {}

 protected:
  CMVSingleton() {}

 private:
  CMVSingleton(const CMVSingleton&) = delete;
  CMVSingleton& operator=(const CMVSingleton&) = delete;
};

}  // namespace Common
}  // namespace Morvek
