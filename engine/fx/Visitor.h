// Cyclic visitors over a type list (namespace Morvek::Loki), after the pattern of the Loki
// library: CyclicVisitor<R, Typelist<T1, Typelist<T2, ... NullType>>> derives from one
// Visitor<Ti, R> per listed type, each with one pure Visit (Ti&). A visited class turns the
// visitor into its own Visitor<T, R> base (GenericVisit) and calls that Visit with itself, so
// adding a visitor needs no change to the visited classes, and a class missing from the list
// does not compile.
// Every Visitor<T, R> carries a virtual destructor, so a visitor may be deleted through any
// of its bases. Nothing here throws or allocates. Threads: none of its own.
#pragma once

namespace Morvek {
namespace Loki {

class NullType {};

template <class H, class T>
struct Typelist {
  typedef H Head;
  typedef T Tail;
};

template <class T, class R = void>
class Visitor {
 public:
  typedef R ReturnType;
  virtual ~Visitor() {}
  virtual R Visit(T&) = 0;
};

template <class R, class TList>
class CyclicVisitor;

template <class R>
class CyclicVisitor<R, NullType> {
 public:
  virtual ~CyclicVisitor() {}
};

template <class R, class H, class T>
class CyclicVisitor<R, Typelist<H, T>> : public Visitor<H, R>, public CyclicVisitor<R, T> {
 public:
  typedef R ReturnType;

  // The Visit of the visited object's own class.
  template <class Visited>
  R GenericVisit(Visited& CHost) {
    Visitor<Visited, R>& CSubObject = *this;
    return CSubObject.Visit(CHost);
  }
};

}  // namespace Loki
}  // namespace Morvek
