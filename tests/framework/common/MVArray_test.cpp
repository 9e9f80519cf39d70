// Arrays, stacks, sorted maps and callbacks.
#include "framework/common/MVArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "framework/common/MVMap.h"
#include "framework/common/MVMethodPtr.h"
#include "framework/common/MVSmartPtr.h"
#include "framework/common/MVStack.h"
#include "framework/common/MVString.h"

using Morvek::Common::Pair;
using Morvek::Data::CMVArray;
using Morvek::Data::CMVMap;
using Morvek::Data::CMVStack;
using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;

#define EXPECT_MV_THROW(statement, text)                       \
  do {                                                         \
    bool bThrown = false;                                      \
    try {                                                      \
      statement;                                               \
    } catch (const CMVException& e) {                          \
      bThrown = true;                                          \
      EXPECT_STREQ(text, e.What());                            \
    }                                                          \
    EXPECT_TRUE(bThrown) << "no CMVException from " #statement; \
  } while (0)

TEST(CMVArray, IndexIsCheckedAgainstSize) {
  CMVArray<int> a;
  EXPECT_EQ(0u, a.Size());
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_MV_THROW(a[0], "Index out of bounds");
  EXPECT_MV_THROW(a.Back(), "Index out of bounds");
  a.push_back(7);
  a.push_back(8);
  EXPECT_EQ(8, a[1]);
  EXPECT_EQ(8, a.Back());
  EXPECT_MV_THROW(a[2], "Index out of bounds");
  EXPECT_MV_THROW(a[static_cast<unsigned>(-1)], "Index out of bounds");
  EXPECT_EQ(2u, a.Size());
  CMVArray<char> reserved(32);
  EXPECT_EQ(0u, reserved.Size());
  EXPECT_GE(reserved.capacity(), 32u);
}

TEST(CMVArray, CopiesStringsByText) {
  CMVArray<CMVString> a;
  a.push_back(CMVString("one"));
  a[0].SetName("named");
  CMVArray<CMVString> b(a);
  EXPECT_STREQ("one", b[0].c_str());
  EXPECT_EQ(nullptr, b[0].GetName());
}

TEST(CMVStack, TopAndPopOnEmptyThrow) {
  CMVStack<CMVString> s;
  EXPECT_MV_THROW(s.Pop(), "FATAL: A stack underflow occurred!");
  EXPECT_MV_THROW(s.Top(), "FATAL: A stack underflow occurred!");
  s.Push(CMVString("a"));
  s.Push(CMVString("b"));
  EXPECT_STREQ("b", s.Top().c_str());
  s.Pop();
  EXPECT_STREQ("a", s.Top().c_str());
  EXPECT_EQ(1u, s.Size());
  s.Pop();
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_MV_THROW(s.Pop(), "FATAL: A stack underflow occurred!");
}

namespace {

// Checks every invariant of the tree below pNode and returns its height.
template <class Node, class KeyLess>
int CheckSubtree(const Node* pNode, const Node* pParent, KeyLess keyLess) {
  if (!pNode) return 0;
  EXPECT_EQ(pParent, pNode->m_pParent);
  if (pNode->m_pLeft) {
    EXPECT_TRUE(keyLess(pNode->m_pLeft->m_Pair.key, pNode->m_Pair.key));
  }
  if (pNode->m_pRight) {
    EXPECT_TRUE(keyLess(pNode->m_Pair.key, pNode->m_pRight->m_Pair.key));
  }
  const int iLeft = CheckSubtree(pNode->m_pLeft, pNode, keyLess);
  const int iRight = CheckSubtree(pNode->m_pRight, pNode, keyLess);
  EXPECT_LE(std::abs(iLeft - iRight), 1);
  EXPECT_EQ(iRight - iLeft + 1, pNode->m_iBalance);  // 0 left higher, 1 even, 2 right higher
  return 1 + std::max(iLeft, iRight);
}

template <class Map>
void CheckTree(const Map& map) {
  auto keyLess = [](const auto& a, const auto& b) { return Morvek::Common::Less<std::decay_t<decltype(a)>>()(a, b); };
  CheckSubtree(map.GetRoot(), static_cast<decltype(map.GetRoot())>(nullptr), keyLess);
}

}  // namespace

TEST(CMVMap, StringKeysIgnoreCase) {
  CMVMap<CMVString, int> m;
  EXPECT_EQ(3, m.Insert(Pair<CMVString, int>(CMVString("Foo"), 1)));
  EXPECT_EQ(5, m.Insert(Pair<CMVString, int>(CMVString("FOO"), 2)));
  EXPECT_EQ(1u, m.Size());
  EXPECT_STREQ("Foo", m.Begin()->key.c_str());
  EXPECT_EQ(1, m.Begin()->value);
  EXPECT_TRUE(m.Contains(CMVString("fOo")));
  EXPECT_EQ(1, m.Lookup(CMVString("foo")));
  EXPECT_EQ(1, m.Find(CMVString("FOO"))->value);
  EXPECT_TRUE(m.Find(CMVString("bar")) == m.End());
  EXPECT_MV_THROW(m.Lookup(CMVString("Camera01")), "MVMap: Error looking up key 'Camera01'!");
}

TEST(CMVMap, IteratesInCaseInsensitiveOrder) {
  CMVMap<CMVString, int> m;
  for (const char* key : {"b", "A", "_x", "C"}) m[CMVString(key)] = 1;
  std::vector<std::string> seen;
  for (auto& entry : m) seen.push_back(entry.key.c_str());
  EXPECT_EQ((std::vector<std::string>{"_x", "A", "b", "C"}), seen);
}

TEST(CMVMap, IndexInsertsDefaultValue) {
  CMVMap<CMVString, void*> m;
  m[CMVString("a")] = &m;
  void*& value = m[CMVString("absent")];
  EXPECT_EQ(nullptr, value);
  EXPECT_EQ(2u, m.Size());
  value = &value;
  EXPECT_EQ(&value, m.Lookup(CMVString("ABSENT")));
}

TEST(CMVMap, LookupNamesFloatAndIntKeys) {
  CMVMap<float, int> f;
  EXPECT_MV_THROW(f.Lookup(0.5f), "MVMap: Error looking up key '0.5'!");
  EXPECT_MV_THROW(f.Lookup(0.1f), "MVMap: Error looking up key '0.10000000149'!");
  CMVMap<int, int> i;
  EXPECT_MV_THROW(i.Lookup(-3), "MVMap: Error looking up key '-3'!");
}

TEST(CMVMap, StaysBalancedThroughInsertAndErase) {
  CMVMap<int, int> m;
  for (int i = 1; i <= 1000; ++i) {
    const int iCode = m.Insert(Pair<int, int>(i, i * 2));
    EXPECT_TRUE(iCode == 3 || iCode == 4);
  }
  CheckTree(m);
  EXPECT_EQ(1000u, m.Size());
  int iExpected = 1;
  for (auto it = m.Begin(); it != m.End(); ++it, ++iExpected) EXPECT_EQ(iExpected, it->key);

  std::vector<int> order;
  for (int i = 1; i <= 1000; ++i) order.push_back(i);
  std::mt19937 random(1234);
  std::shuffle(order.begin(), order.end(), random);
  for (size_t n = 0; n < order.size(); ++n) {
    const int iCode = m.Erase(order[n]);
    EXPECT_TRUE(iCode == 3 || iCode == 4);
    if (n % 97 == 0) {
      CheckTree(m);
      EXPECT_EQ(1000u - n - 1, m.Size());
      // Erase moves a neighbour's pair; the values still belong to their keys.
      for (auto it = m.Begin(); it != m.End(); ++it) EXPECT_EQ(it->key * 2, it->value);
    }
  }
  EXPECT_EQ(0u, m.Size());
  EXPECT_TRUE(m.Begin() == m.End());
}

TEST(CMVMap, RandomInsertsAndErasesKeepInvariants) {
  CMVMap<int, int> m;
  std::mt19937 random(99);
  for (int round = 0; round < 3000; ++round) {
    const int iKey = static_cast<int>(random() % 200);
    if (random() % 3)
      m.Insert(Pair<int, int>(iKey, iKey));
    else
      m.Erase(iKey);
  }
  CheckTree(m);
}

TEST(CMVMap, EraseCodesAndEmptyMap) {
  CMVMap<int, int> m;
  EXPECT_EQ(5, m.Erase(1));
  m[1] = 10;
  EXPECT_EQ(5, m.Erase(2));
  EXPECT_EQ(1u, m.Size());
  EXPECT_EQ(3, m.Erase(1));
  EXPECT_EQ(0u, m.Size());
  EXPECT_TRUE(m.Begin() == m.End());
}

TEST(CMVMap, AssignmentReplacesEntries) {
  CMVMap<CMVString, int> source, target;
  source[CMVString("a")] = 1;
  source[CMVString("b")] = 2;
  target[CMVString("z")] = 26;
  target = source;
  EXPECT_EQ(2u, target.Size());
  EXPECT_FALSE(target.Contains(CMVString("z")));
  EXPECT_EQ(2, target.Lookup(CMVString("B")));
  target[CMVString("a")] = 5;
  EXPECT_EQ(1, source.Lookup(CMVString("a")));
  EXPECT_EQ(2u, source.Size());
}

TEST(CMVMap, PointerKeysOrderByAddress) {
  int values[3];
  CMVMap<int*, int> m;
  m[&values[2]] = 2;
  m[&values[0]] = 0;
  m[&values[1]] = 1;
  int iExpected = 0;
  for (auto& entry : m) EXPECT_EQ(iExpected++, entry.value);
}

namespace {
struct CBase {
  virtual ~CBase() {}
  int m_iBaseCalls = 0;
  void OnBase() { ++m_iBaseCalls; }
};
struct CModifier : virtual CBase {
  int m_iCalls = 0;
  Morvek::Common::IMethodPtr* m_pCurrentCallback = nullptr;
  int OnChanged() { return ++m_iCalls; }
  void OnConst() const {}
};
struct CMore : virtual CBase {
  int m_iPadding[7] = {};
};
struct CDerived : CMore, CModifier {};
}  // namespace

TEST(CMVMethodPtr, CallsMembersAlsoThroughVirtualBases) {
  CDerived target;
  Morvek::Common::CMVSmartPtr<Morvek::Common::IMethodPtr> own(
      new Morvek::Common::CMVMethodPtr<CDerived>(&target, &CModifier::OnChanged));
  Morvek::Common::CMVMethodPtr<CDerived> base(&target, &CBase::OnBase);
  Morvek::Common::CMVMethodPtr<CDerived> constant(&target, &CModifier::OnConst);
  own->Invoke();
  own->Invoke();
  base.Invoke();
  constant.Invoke();
  EXPECT_EQ(2, target.m_iCalls);
  EXPECT_EQ(1, target.m_iBaseCalls);
}

TEST(CMethodPtrEx, RecordsItselfBeforeTheCall) {
  CModifier target;
  CMethodPtrEx<CModifier> first(&target, &CModifier::OnChanged);
  CMethodPtrEx<CModifier> second(&target, &CModifier::OnChanged);
  CMVMap<Morvek::Common::IMethodPtr*, int> params;
  params[&first] = 1;
  params[&second] = 2;
  second.Invoke();
  EXPECT_EQ(&second, target.m_pCurrentCallback);
  EXPECT_EQ(2, params.Lookup(target.m_pCurrentCallback));
  first.Invoke();
  EXPECT_EQ(1, params.Lookup(target.m_pCurrentCallback));
  EXPECT_EQ(2, target.m_iCalls);
}
