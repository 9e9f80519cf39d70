// Smart pointers and singletons.
#include "framework/common/MVSmartPtr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/common/MVArray.h"
#include "framework/common/MVSingleton.h"

using Morvek::Common::CMVSmartPtr;
using Morvek::Common::CMVSingleton;

namespace {

int g_iDeleted = 0;
std::string g_CDeletedAs;

struct IShape {
  virtual ~IShape() {}
  virtual int Id() const = 0;
};
struct CCircle : IShape {
  explicit CCircle(int iId) : m_iId(iId) {}
  ~CCircle() override {
    ++g_iDeleted;
    g_CDeletedAs += "circle;";
  }
  int Id() const override { return m_iId; }
  int m_iId;
};

// Reached through a virtual base without a virtual destructor of its own: only the holder,
// which deletes as the class it was made from, can destroy it correctly.
struct IPlain {
  int m_iTag = 3;
};
struct CStream : virtual IPlain {
  ~CStream() { g_CDeletedAs += "stream;"; }
  int m_iPayload[4] = {};
};

}  // namespace

TEST(CMVSmartPtr, CopyAndAssignMoveOwnership) {
  g_iDeleted = 0;
  {
    CMVSmartPtr<IShape> a(new CCircle(1));
    CMVSmartPtr<IShape> b(new CCircle(2));
    b = a;
    EXPECT_EQ(1, g_iDeleted);  // b's circle 2
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(nullptr, a.Get());
    EXPECT_EQ(1, b->Id());
    CMVSmartPtr<IShape> c(b);
    EXPECT_TRUE(b.IsNull());
    EXPECT_EQ(1, (*c).Id());
    CMVSmartPtr<IShape>& alias = c;
    c = alias;  // self-assignment keeps the object
    EXPECT_EQ(1, c->Id());
    EXPECT_EQ(1, g_iDeleted);
  }
  EXPECT_EQ(2, g_iDeleted);
}

TEST(CMVSmartPtr, ResetAndEmptyPointers) {
  g_iDeleted = 0;
  {
    CMVSmartPtr<IShape> empty;
    CMVSmartPtr<IShape> fromNull(static_cast<CCircle*>(nullptr));
    EXPECT_TRUE(fromNull.IsNull());
    CMVSmartPtr<IShape> p(new CCircle(1));
    p.Reset(new CCircle(2));
    EXPECT_EQ(1, g_iDeleted);
    EXPECT_EQ(2, p->Id());
    p.Reset();
    EXPECT_EQ(2, g_iDeleted);
    EXPECT_TRUE(p.IsNull());
    p = empty;  // an empty holder and no holder: nothing to delete
  }
  EXPECT_EQ(2, g_iDeleted);
}

TEST(CMVSmartPtr, DeletesAsTheClassItWasMadeFrom) {
  g_CDeletedAs.clear();
  { CMVSmartPtr<IPlain> p(new CStream()); EXPECT_EQ(3, p->m_iTag); }
  EXPECT_EQ("stream;", g_CDeletedAs);
  {
    // Made from void*: the memory is freed, no destructor runs.
    CMVSmartPtr<IPlain> raw;
    raw.Reset(::operator new(sizeof(CStream)));
  }
  EXPECT_EQ("stream;", g_CDeletedAs);
}

TEST(CMVSmartPtr, KeepsObjectsInsideAGrowingArray) {
  g_iDeleted = 0;
  {
    Morvek::Data::CMVArray<CMVSmartPtr<IShape>> shapes;
    for (int i = 0; i < 100; ++i) shapes.push_back(CMVSmartPtr<IShape>(new CCircle(i)));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(i, shapes[i]->Id());
    EXPECT_EQ(0, g_iDeleted);
    shapes.erase(shapes.begin());
    EXPECT_EQ(1, g_iDeleted);
    EXPECT_EQ(1, shapes[0]->Id());
  }
  EXPECT_EQ(100, g_iDeleted);
}

namespace {
int g_iAttempts = 0;
struct CFlaky : CMVSingleton<CFlaky> {
  CFlaky() {
    if (++g_iAttempts == 1) throw 1;
  }
  int m_iValue = 42;
};
}  // namespace

TEST(CMVSingleton, ThrowingConstructorIsRetried) {
  EXPECT_THROW(CFlaky::GetInstance(), int);
  EXPECT_EQ(42, CFlaky::GetInstance().m_iValue);
  EXPECT_EQ(2, g_iAttempts);
  EXPECT_EQ(&CFlaky::GetInstance(), &CFlaky::GetInstance());
}

namespace {
struct CFirst : CMVSingleton<CFirst> {
  ~CFirst() override { std::fputs("first-gone;", stderr); }
};
struct CSecond : CMVSingleton<CSecond> {
  ~CSecond() override { std::fputs("second-gone;", stderr); }
};
}  // namespace

TEST(CMVSingleton, DestroyedInReverseOrderOfFirstUse) {
  EXPECT_EXIT(
      {
        CSecond::GetInstance();
        CFirst::GetInstance();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "first-gone;second-gone;");
}
