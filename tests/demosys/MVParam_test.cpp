// Parameters, parameter blocks, gizmos and animatables: lookup by name, ownership, callbacks.
#include "demosys/MVParam.h"

#include <gtest/gtest.h>

#include <memory>

#include "demosys/MVAnimatable.h"
#include "framework/Data/MVParamContainer.h"

using namespace Morvek::DemoSys;
using Morvek::Data::CMVObject;
using Morvek::Data::CMVParamContainer;
using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;

namespace {

// A value that records its end, and a parameter that counts deletions.
struct TrackedValue : CMVObject<int, int> {
  // The flag belongs to the caller and is written in the destructor, so it has to be declared
  // before the value in order to outlive it.
  explicit TrackedValue(bool* pbGone) : m_pbGone(pbGone) {}
  ~TrackedValue() override { *m_pbGone = true; }
  bool* m_pbGone;
};

// Counts through the virtual destructor of CountedParam, so deletions made through a CMVParam
// pointer are seen too. A test resets it before use.
int g_iParamsDeleted = 0;
struct CountedParam : CMVParam {
  CountedParam(Morvek::Data::IObject* pValue, const char* pszName) : CMVParam(pValue, pszName) {}
  ~CountedParam() override { ++g_iParamsDeleted; }
};

// An entity-like owner: values are members, the block holds parameters for them.
class Owner : public CMVAnimatable {
 public:
  // Builds three top-level parameters: Speed at index 0, the group General at 1 with Count and the
  // nested group Inner holding Deep, and at 2 a container value whose own list holds Shininess.
  // The lookups below rely on this order and nesting.
  Owner() {
    m_CParamBlock.Append(new CMVParam(&m_Speed, "Speed", "[0,10]"));
    CMVGizmo* pGeneral = new CMVGizmo("General");
    pGeneral->Append(new CMVParam(&m_Count, "Count"));
    CMVGizmo* pInner = new CMVGizmo("Inner");
    pInner->Append(new CMVParam(&m_Deep, "Deep"));
    pGeneral->Append(pInner);
    m_CParamBlock.Append(pGeneral);
    // The container receives the address of a member, whereas the parameters appended to the block
    // are made with new because the block deletes them.
    m_CFx.GetParameters().push_back(&m_CFxParam);
    m_CParamBlock.Append(new CMVParam(&m_CFx, "FX Parameters"));
  }

  CMVObject<float, float> m_Speed;
  CMVObject<int, int> m_Count;
  CMVObject<int, int> m_Deep;
  CMVObject<int, int> m_Shine;
  CMVObject<int, int> m_Nested;
  // Must stay below m_Shine: members are constructed in the order of declaration, and this one
  // names the value it points to.
  CMVParam m_CFxParam{&m_Shine, "Shininess"};
  CMVParamContainer m_CFx;
};

}  // namespace

TEST(CMVParam, ConstructorsNameTheValueAndSetItsRange) {
  CMVObject<int, int> v;
  // Name and range end up in the value, not in the parameter, which is why they are read back from
  // v.
  CMVParam p(&v, "Count", "[0,255]");
  EXPECT_STREQ("Count", v.GetName());
  EXPECT_STREQ("[0,255]", v.GetRange());
  EXPECT_EQ(&v, p.m_pValue);
  EXPECT_EQ(nullptr, p.m_pController);
  EXPECT_FALSE(p.m_CCallback);
  p.NotifyChanged();  // no callback: nothing happens
}

// Static texts are kept as they are (the very pointer); plain texts are copied, so that a
// caller's buffer may change or go. Every form names the value and sets its range.
TEST(CMVParam, StaticTextsAreKeptAndOthersCopied) {
  // Static arrays, so that their addresses stay valid and the checks below can tell a kept pointer
  // from a copy with the same text.
  static const char kName[] = "Count";
  static const char kRange[] = "[0,255]";
  struct Case {
    const char* pszForm;
    bool bStatic;
    bool bRange;
  };
  const Case kCases[] = {{"static name", true, false}, {"static name and range", true, true},
                         {"copied name", false, false}, {"copied name and range", false, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszForm);
    CMVObject<int, int> v;
    char szName[16] = "Count", szRange[16] = "[0,255]";
    // The constructor form is chosen at run time, so the parameter is held by pointer; the two
    // flags let exactly one of the four lines below run.
    std::unique_ptr<CMVParam> p;
    if (c.bStatic && c.bRange) p.reset(new CMVParam(&v, CMVStaticText(kName), CMVStaticText(kRange)));
    if (c.bStatic && !c.bRange) p.reset(new CMVParam(&v, CMVStaticText(kName)));
    if (!c.bStatic && c.bRange) p.reset(new CMVParam(&v, szName, szRange));
    if (!c.bStatic && !c.bRange) p.reset(new CMVParam(&v, szName));
    // Spoils the caller's buffers after construction. A value that had kept the pointer would now
    // read "Xount" instead of "Count".
    szName[0] = szRange[0] = 'X';
    EXPECT_STREQ("Count", v.GetName());
    EXPECT_EQ(c.bStatic, v.GetName() == kName);
    // Without a range argument an int value reports the full range of int.
    EXPECT_STREQ(c.bRange ? "[0,255]" : "[-2147483648,2147483647]", v.GetRange());
    EXPECT_EQ(c.bStatic && c.bRange, v.GetRange() == kRange);
    EXPECT_FALSE(p->m_CCallback);
  }
  // A copied name over a static one, and a static one over a copy: each replaces the other.
  CMVObject<float, float> w;
  // Goes from static to copied and back to static. The last step must return the very pointer
  // again, so the copied name may not linger.
  w.SetStaticName(kName);
  w.SetName("Speed");
  EXPECT_STREQ("Speed", w.GetName());
  w.SetStaticName(kName);
  EXPECT_EQ(kName, w.GetName());
  w.SetRange("[0,1]");
  w.SetStaticRange(kRange);
  EXPECT_EQ(kRange, w.GetRange());
  CMVGizmo CGroup(CMVStaticText("General"));
  EXPECT_STREQ("General", CGroup.GetName());
}

namespace {
struct Listener {
  int iChanges = 0;
  void OnChange() { ++iChanges; }
};
}  // namespace

TEST(CMVParam, OwnsAndInvokesItsCallback) {
  Listener listener;
  CMVObject<int, int> v;
  {
    // The parameter takes over the callback made with new, while the listener is only pointed to.
    // It therefore lives outside the block and can still be read after the parameter and its
    // callback are gone. The range comes after the callback in this form.
    CMVParam p(&v, "Count", new Morvek::Common::CMVMethodPtr<Listener>(&listener, &Listener::OnChange),
               "[0,1]");
    p.NotifyChanged();
    p.NotifyChanged();
    EXPECT_STREQ("[0,1]", v.GetRange());
  }
  EXPECT_EQ(2, listener.iChanges);
}

TEST(CMVParamBlock, GetByNameWalksBlockGizmosAndOneContainerLevel) {
  Owner owner;
  struct Case {
    const char* name;
    Morvek::Data::IObject* value;
  };
  // The value of a group is no member of Owner, so it is fetched through index 1, where General
  // was appended.
  Morvek::Data::IObject* pGizmoValue = owner.GetParam(1)->m_pValue;
  const Case kCases[] = {
      {"speed", &owner.m_Speed},      {"COUNT", &owner.m_Count},
      {"deep", &owner.m_Deep},        {"General", pGizmoValue},
      {"shininess", &owner.m_Shine},  {"fx parameters", &owner.m_CFx},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The names differ in case from those given, and "deep" sits two groups down. With false as
    // second argument a missing name gives null, where GetParamByName throws.
    CMVParam* pFound = owner.GetParamBlock()->GetByName(c.name, false);
    ASSERT_NE(nullptr, pFound);
    EXPECT_EQ(c.value, pFound->m_pValue);
  }
  EXPECT_EQ(nullptr, owner.GetParamBlock()->GetByName("Missing", false));
}

TEST(CMVParamBlock, ContainersAreSearchedOneLevelDeepOnly) {
  // Nests VeryDeep in inner and inner in outer. The search looks into the list of outer and finds
  // Inner, but does not open the container that Inner holds. Only the parameter for outer is made
  // with new, since only that one goes to the block.
  CMVObject<int, int> deep;
  CMVParam pDeep(&deep, "VeryDeep");
  CMVParamContainer inner;
  inner.GetParameters().push_back(&pDeep);
  CMVParam pInner(&inner, "Inner");
  CMVParamContainer outer;
  outer.GetParameters().push_back(&pInner);

  CMVParamBlock block;
  block.Append(new CMVParam(&outer, "Outer"));
  EXPECT_EQ(&pInner, block.GetByName("inner", false));
  EXPECT_EQ(nullptr, block.GetByName("VeryDeep", false));
}

TEST(CMVParamBlock, FirstMatchWins) {
  CMVObject<int, int> outer, inGizmo;
  CMVParamBlock block;
  // The two names differ only in case and so count as equal; the order of the two Append calls on
  // the block decides which value is found.
  CMVGizmo* pGizmo = new CMVGizmo("Group");
  pGizmo->Append(new CMVParam(&inGizmo, "Alpha"));
  block.Append(pGizmo);
  block.Append(new CMVParam(&outer, "alpha"));
  // The gizmo comes first, so its child shadows the later outer parameter.
  EXPECT_EQ(&inGizmo, block.GetByName("ALPHA", true)->m_pValue);
}

TEST(CMVAnimatable, GetParamByNameThrowsForAMissingName) {
  Owner owner;
  try {
    owner.GetParamByName("Velocity");
    FAIL() << "nothing thrown";
  } catch (const CMVException& e) {
    // The message repeats the name exactly as it was asked for, within single quotes.
    EXPECT_STREQ("CMVParamBlock::GetByName failed: Could not find object with name 'Velocity'!", e.What());
  }
  EXPECT_EQ(&owner.m_Count, owner.GetParamByName("count")->m_pValue);
  EXPECT_TRUE(owner.IsAnimatable());
  EXPECT_EQ(3u, owner.GetParamBlock()->GetCount());
  // Only top-level entries are counted, 3 here, so index 3 is the first that throws although
  // groups and the container hold more.
  EXPECT_THROW(owner.GetParam(3), CMVException);
}

TEST(CMVAnimatable, DeletingItDeletesParametersButNotValues) {
  bool bValueGone = false;
  // Both values share one flag, so the end of either would set it. It is checked while both are
  // still in scope, before their own destructors run.
  TrackedValue value(&bValueGone);
  TrackedValue inGizmo(&bValueGone);
  g_iParamsDeleted = 0;
  {
    CMVAnimatable* pOwner = new CMVAnimatable();
    pOwner->GetParamBlock()->Append(new CountedParam(&value, "A"));
    CMVGizmo* pGizmo = new CMVGizmo("G");
    pGizmo->Append(new CountedParam(&inGizmo, "B"));
    pOwner->GetParamBlock()->Append(pGizmo);
    // Deletion passes from the animatable to its block, from there to A and the group, and from
    // the group to B. The group is no CountedParam, so the count is 2.
    delete pOwner;
  }
  EXPECT_EQ(2, g_iParamsDeleted);
  EXPECT_FALSE(bValueGone);
}

TEST(CMVGizmo, IsAValueLessGroupParameter) {
  CMVGizmo gizmo("Parameters");
  // Seen as a plain parameter, a group still has a value object that carries its name, so code
  // walking parameters need not expect null there. That value has no text of its own and refuses
  // to be set from one.
  CMVParam* pAsParam = &gizmo;
  EXPECT_STREQ("Parameters", pAsParam->m_pValue->GetName());
  EXPECT_STREQ("<N/A>", pAsParam->m_pValue->ToString());
  EXPECT_TRUE(pAsParam->m_pValue->IsFixedSet());
  EXPECT_STREQ("class Morvek::Data::CMVObject<struct Morvek::Data::_,class Morvek::DemoSys::CMVGizmo>",
               pAsParam->m_pValue->GetType()->GetName());
  EXPECT_THROW(pAsParam->m_pValue->FromString("x"), CMVException);
}
