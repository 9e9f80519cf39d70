// The type-name table (namespace Morvek::Data): the texts by which typed values, modifier
// data tags and serialized pointers name their classes, in the spelling the editor and the
// stored data expect ("class Morvek::Data::CMVObject<int,int>", "int const *"). They come
// from this table, never from typeid().name(), whose spelling differs per compiler.
// Handles: the scalars and the framework's classes here; composed names for pointers,
//   const types and CMVObject<T,U>, built from their parts. Other areas add their classes
//   with MV_TYPE_NAME(Type, "class ns::Name") at global scope, next to the class.
// Refuses: a type without an entry is a compile error (no guessed name).
// MVTypeName<T>::Get() returns a static text valid until exit; safe on any thread.
#pragma once

#include <cstdint>
#include <string>

// The 64-bit integer under the name the typed values use.
typedef int64_t __int64;

namespace Morvek {
namespace Data {

struct _;
template <class T, class U>
class CMVObject;

template <class T>
struct MVTypeName;  // no entry: compile error

namespace Detail {
// Keeps a composed name for the life of the program.
const char* MVKeepTypeName(const std::string& CName);
}  // namespace Detail

// "T *" as the table spells it: "int const *", "class X * const *".
template <class T>
struct MVTypeName<T*> {
  static const char* Get() {
    static const char* s_pszName = Detail::MVKeepTypeName(std::string(MVTypeName<T>::Get()) + " *");
    return s_pszName;
  }
};

template <class T>
struct MVTypeName<const T> {
  static const char* Get() {
    static const char* s_pszName =
        Detail::MVKeepTypeName(std::string(MVTypeName<T>::Get()) + " const");
    return s_pszName;
  }
};

template <class T, class U>
struct MVTypeName<CMVObject<T, U>> {
  static const char* Get() {
    static const char* s_pszName = Detail::MVKeepTypeName(
        std::string("class Morvek::Data::CMVObject<") + MVTypeName<T>::Get() + "," +
        MVTypeName<U>::Get() + ">");
    return s_pszName;
  }
};

}  // namespace Data
}  // namespace Morvek

#define MV_TYPE_NAME(TYPE, TEXT)                          \
  namespace Morvek {                                      \
  namespace Data {                                        \
  template <>                                             \
  struct MVTypeName<TYPE> {                               \
    static const char* Get() { return TEXT; }             \
  };                                                      \
  }                                                       \
  }

MV_TYPE_NAME(int, "int")
MV_TYPE_NAME(unsigned int, "unsigned int")
MV_TYPE_NAME(short, "short")
MV_TYPE_NAME(unsigned short, "unsigned short")
MV_TYPE_NAME(char, "char")
MV_TYPE_NAME(unsigned char, "unsigned char")
MV_TYPE_NAME(bool, "bool")
MV_TYPE_NAME(float, "float")
MV_TYPE_NAME(double, "double")
MV_TYPE_NAME(__int64, "__int64")
MV_TYPE_NAME(void, "void")
MV_TYPE_NAME(Morvek::Data::_, "struct Morvek::Data::_")

namespace Morvek {
namespace Data {
class CMVString;
class CMVFileName;
class CMVEditableString;
class CMVNumericString;
}  // namespace Data
}  // namespace Morvek
MV_TYPE_NAME(Morvek::Data::CMVString, "class Morvek::Data::CMVString")
MV_TYPE_NAME(Morvek::Data::CMVFileName, "class Morvek::Data::CMVFileName")
MV_TYPE_NAME(Morvek::Data::CMVEditableString, "class Morvek::Data::CMVEditableString")
MV_TYPE_NAME(Morvek::Data::CMVNumericString, "class Morvek::Data::CMVNumericString")
