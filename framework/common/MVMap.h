// Sorted maps (namespace Morvek::Data) on an AVL tree: CMVMap<K,V,L> over
// CMVAVLTree<Pair<K,V,L>, Less<Pair<K,V,L>>>; Pair and Less live in Morvek::Common.
// Order: Less<CMVString> ignores case ("Camera01" and "CAMERA01" are one key, "_" sorts
// before the letters); pointers order by address, numbers by value.
// Handles: Insert keeps a present value (code 5); operator[] inserts V() for an absent key;
//   Lookup of an absent key throws CMVException "MVMap: Error looking up key '%s'!" with the
//   key's text (a string's text, a float's 12-digit text, "<N/A>" for keys without one).
// Codes: Insert 3 = grew, 4 = same height, 5 = present; Erase 3 = shrank, 4 = same height,
//   5 = absent. Erase moves a neighbour's pair into the erased node, so iterators and value
//   references do not survive an Erase. Size walks the tree (linear).
// Owns its nodes (not what pointer values point to). A failing allocation leaves the map as
//   it was. Threads: one thread at a time.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "framework/Data/MVObject.h"
#include "framework/common/MVException.h"
#include "framework/common/MVString.h"

namespace Morvek {
namespace Common {

// The tree treats two keys as equal when neither is before the other, so operator< of T must be a
// strict ordering. A "<=" here would make the search miss keys that are present.
template <class T>
struct Less {
  bool operator()(const T& a, const T& b) const { return a < b; }
};

// Pointers are compared as integers because "<" on pointers into different objects has no
// specified order, while the tree needs one total order.
template <class T>
struct Less<T*> {
  bool operator()(T* a, T* b) const {
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
  }
};

template <>
struct Less<Data::CMVString> {
  bool operator()(const Data::CMVString& a, const Data::CMVString& b) const { return a.Compare(b) < 0; }
};

// L takes no part in the pair's data. It is in the type so that Less<Pair> can be chosen from the
// pair type alone.
template <class K, class V, class L = Less<K>>
struct Pair {
  typedef K KeyType;
  typedef V ValueType;
  // Value initialisation: number and pointer members start as zero, not undefined.
  Pair() : key(), value() {}
  Pair(const K& k, const V& v) : key(k), value(v) {}
  K key;
  V value;
};

// The pair ordering: by key, with the key ordering L.
template <class K, class V, class L>
struct Less<Pair<K, V, L>> {
  bool operator()(const Pair<K, V, L>& a, const Pair<K, V, L>& b) const { return L()(a.key, b.key); }
  // Compares bare keys, so that a search needs no Pair and therefore no V. The tree calls this
  // function and not operator(), so an ordering given to it as L must have it.
  static bool KeyBefore(const K& a, const K& b) { return L()(a, b); }
};

}  // namespace Common

namespace Data {

namespace Detail {
inline const char* MVKeyText(const CMVString& CKey) { return CKey.c_str(); }
// Null is replaced because the result goes to a "%s" in the lookup error.
inline const char* MVKeyText(const char* pszKey) { return pszKey ? pszKey : "<NULL>"; }
template <class K>
const char* MVKeyText(const K& key) {
  return MVToString(key);
}
}  // namespace Detail

// An AVL tree: the two subtrees of a node differ in height by at most one. Insert and Erase
// recurse down by slot, a reference to the pointer that holds a node, and rebalance on the way
// back up. Whatever changes the links must keep parent pointers and balance codes in step with
// them.
template <class P, class L>
class CMVAVLTree {
 public:
  typedef typename P::KeyType KeyType;
  typedef typename P::ValueType ValueType;

  // Code 3 tells the level above that its subtree changed height and it must adjust its own
  // balance. Any other code ends the rebalancing and is passed up.
  enum { kGrew = 3, kSameHeight = 4, kPresent = 5 };
  enum { kShrank = 3, kNotFound = 5 };
  // Balance codes.
  enum { kLeftHigher = 0, kEven = 1, kRightHigher = 2 };

  struct _sNode {
    // A new node is a leaf and so even. Its parent stays null until the calling level of InsertAt
    // sets it, which for the root never happens.
    explicit _sNode(const P& pair)
        : m_Pair(pair), m_pParent(nullptr), m_pLeft(nullptr), m_pRight(nullptr), m_iBalance(kEven) {}
    virtual ~_sNode() {}
    P m_Pair;
    // Null at the root. Iterators climb by it, so a wrong parent breaks iteration even while
    // searches still work.
    _sNode* m_pParent;
    _sNode* m_pLeft;
    _sNode* m_pRight;
    // One of the balance codes above: the side that is one level higher. It is not a height
    // difference, so even is 1 and not 0.
    int32_t m_iBalance;
  };

  template <bool bConst>
  class TIterator {
    typedef typename std::conditional<bConst, const P, P>::type PairType;
    typedef typename std::conditional<bConst, const CMVAVLTree, CMVAVLTree>::type TreeType;

   public:
    TIterator() : m_pPair(nullptr), m_pNode(nullptr), m_pTree(nullptr) {}
    TIterator(_sNode* pNode, TreeType* pTree)
        : m_pPair(pNode ? &pNode->m_Pair : nullptr), m_pNode(pNode), m_pTree(pTree) {}
    // An iterator converts to its const form.
    template <bool bOther, typename std::enable_if<bConst && !bOther, int>::type = 0>
    TIterator(const TIterator<bOther>& other)
        : m_pPair(other.m_pPair), m_pNode(other.m_pNode), m_pTree(other.m_pTree) {}

    PairType& operator*() const { return *m_pPair; }
    PairType* operator->() const { return m_pPair; }
    // Position alone decides equality. An end iterator holds a null node, so compare iterators of
    // the same tree.
    bool operator==(const TIterator& other) const { return m_pNode == other.m_pNode; }
    bool operator!=(const TIterator& other) const { return m_pNode != other.m_pNode; }

    // In-order successor; past the largest key, the end iterator.
    TIterator& operator++() {
      // Advancing the end iterator leaves it at the end.
      if (!m_pNode) return *this;
      if (m_pNode->m_pRight) {
        m_pNode = m_pNode->m_pRight;
        while (m_pNode->m_pLeft) m_pNode = m_pNode->m_pLeft;
      } else {
        // Without a right subtree the successor is the first ancestor reached from its left side.
        // With 2 above 1 and 3, going on from 1 stops at 2; from 3 it passes 2, since 3 is its
        // right child, and reaches null, the end.
        _sNode* pChild = m_pNode;
        m_pNode = m_pNode->m_pParent;
        while (m_pNode && m_pNode->m_pRight == pChild) {
          pChild = m_pNode;
          m_pNode = m_pNode->m_pParent;
        }
      }
      // The cached pair pointer must follow the node, as * and -> read it alone.
      m_pPair = m_pNode ? &m_pNode->m_Pair : nullptr;
      return *this;
    }
    TIterator operator++(int) {
      TIterator CBefore(*this);
      ++*this;
      return CBefore;
    }

   private:
    // The converting constructor reads the private members of the other form, which is a separate
    // class.
    friend class TIterator<!bConst>;
    PairType* m_pPair;
    _sNode* m_pNode;
    TreeType* m_pTree;
  };
  typedef TIterator<false> Iterator;
  typedef TIterator<true> ConstIterator;

  CMVAVLTree() : m_pRoot(nullptr) {}
  CMVAVLTree(const CMVAVLTree& other) : m_pRoot(nullptr) { CopyFrom(other); }
  CMVAVLTree& operator=(const CMVAVLTree& other) {
    // Without this test a self-assignment would clear the source before copying it.
    if (this != &other) {
      Clear();
      CopyFrom(other);
    }
    return *this;
  }
  virtual ~CMVAVLTree() { Clear(); }

  int Insert(const P& pair) { return InsertAt(m_pRoot, pair); }
  int Erase(const KeyType& key) { return EraseAt(m_pRoot, key); }

  Iterator Find(const KeyType& key) { return Iterator(FindNode(key), this); }
  ConstIterator Find(const KeyType& key) const { return ConstIterator(FindNode(key), this); }
  bool Contains(const KeyType& key) const { return FindNode(key) != nullptr; }

  // Insert returns a code and not the node, so an absent key is searched a second time. The
  // reference survives later inserts, because rotations relink nodes and do not move their pairs.
  ValueType& operator[](const KeyType& key) {
    _sNode* pNode = FindNode(key);
    if (!pNode) {
      Insert(P(key, ValueType()));
      pNode = FindNode(key);
    }
    return pNode->m_Pair.value;
  }

  ValueType& Lookup(const KeyType& key) {
    _sNode* pNode = FindNode(key);
    if (!pNode) ThrowLookupFailed(key);
    return pNode->m_Pair.value;
  }
  const ValueType& Lookup(const KeyType& key) const {
    _sNode* pNode = FindNode(key);
    if (!pNode) ThrowLookupFailed(key);
    return pNode->m_Pair.value;
  }

  // On an empty tree Leftmost gives null, so Begin equals End and loops do not run.
  Iterator Begin() { return Iterator(Leftmost(), this); }
  ConstIterator Begin() const { return ConstIterator(Leftmost(), this); }
  Iterator End() { return Iterator(nullptr, this); }
  ConstIterator End() const { return ConstIterator(nullptr, this); }
  Iterator begin() { return Begin(); }
  Iterator end() { return End(); }
  ConstIterator begin() const { return Begin(); }
  ConstIterator end() const { return End(); }

  unsigned int Size() const { return Count(m_pRoot); }
  bool IsEmpty() const { return m_pRoot == nullptr; }
  void Clear() {
    DeleteSubtree(m_pRoot);
    m_pRoot = nullptr;
  }

  // The root node, for walks that check the tree's shape.
  const _sNode* GetRoot() const { return m_pRoot; }

 private:
  static bool Before(const KeyType& a, const KeyType& b) { return L::KeyBefore(a, b); }

  [[noreturn]] static void ThrowLookupFailed(const KeyType& key) {
    throw Exceptions::CMVException(MVFormat("MVMap: Error looking up key '%s'!", Detail::MVKeyText(key)));
  }

  // Goes left or right while one key is before the other; neither before means found. With a
  // case-blind ordering "camera01" therefore finds "CAMERA01". It returns a mutable node from a
  // const method so that both forms of Find and Lookup can share it.
  _sNode* FindNode(const KeyType& key) const {
    _sNode* pNode = m_pRoot;
    while (pNode) {
      if (Before(key, pNode->m_Pair.key))
        pNode = pNode->m_pLeft;
      else if (Before(pNode->m_Pair.key, key))
        pNode = pNode->m_pRight;
      else
        return pNode;
    }
    return nullptr;
  }

  _sNode* Leftmost() const {
    _sNode* pNode = m_pRoot;
    while (pNode && pNode->m_pLeft) pNode = pNode->m_pLeft;
    return pNode;
  }

  static unsigned int Count(const _sNode* pNode) {
    return pNode ? 1 + Count(pNode->m_pLeft) + Count(pNode->m_pRight) : 0;
  }

  // The children go first, since their pointers are read from the node that is deleted last.
  static void DeleteSubtree(_sNode* pNode) {
    if (!pNode) return;
    DeleteSubtree(pNode->m_pLeft);
    DeleteSubtree(pNode->m_pRight);
    delete pNode;
  }

  // Inserts in key order through the normal path, so the copy is balanced but may have another
  // shape than the source.
  void CopyFrom(const CMVAVLTree& other) {
    for (ConstIterator it = other.Begin(); it != other.End(); ++it) Insert(*it);
  }

  // Rotations at a slot; parents follow the moved nodes.
  static void RotateRight(_sNode*& pSlot) {
    // pSlot is the parent's child pointer or m_pRoot, so writing it last hangs the new top in
    // place. Requires a left child. Balances are left to the caller. Example: 3 with left child 2
    // and its left child 1 becomes 2 above 1 and 3.
    _sNode* pN = pSlot;
    _sNode* pL = pN->m_pLeft;
    // The middle subtree, with keys between pL and pN, changes sides. It must be taken before pL's
    // right pointer is overwritten below.
    pN->m_pLeft = pL->m_pRight;
    if (pN->m_pLeft) pN->m_pLeft->m_pParent = pN;
    pL->m_pParent = pN->m_pParent;
    pL->m_pRight = pN;
    pN->m_pParent = pL;
    pSlot = pL;
  }
  static void RotateLeft(_sNode*& pSlot) {
    _sNode* pN = pSlot;
    _sNode* pR = pN->m_pRight;
    pN->m_pRight = pR->m_pLeft;
    if (pN->m_pRight) pN->m_pRight->m_pParent = pN;
    pR->m_pParent = pN->m_pParent;
    pR->m_pLeft = pN;
    pN->m_pParent = pR;
    pSlot = pR;
  }

  static int InsertAt(_sNode*& pSlot, const P& pair) {
    if (!pSlot) {
      // The allocation and the pair's copy come before any link or balance changes, so an
      // exception here leaves the tree as it was.
      pSlot = new _sNode(pair);
      return kGrew;
    }
    _sNode* pNode = pSlot;
    if (Before(pair.key, pNode->m_Pair.key)) {
      const int iResult = InsertAt(pNode->m_pLeft, pair);
      if (iResult != kGrew) return iResult;
      // Gives a new leaf its parent; higher up it repeats the value already there. It must come
      // before LeftGrew, whose rotations read the parent pointers.
      pNode->m_pLeft->m_pParent = pNode;
      return LeftGrew(pSlot);
    }
    if (Before(pNode->m_Pair.key, pair.key)) {
      const int iResult = InsertAt(pNode->m_pRight, pair);
      if (iResult != kGrew) return iResult;
      pNode->m_pRight->m_pParent = pNode;
      return RightGrew(pSlot);
    }
    // The present pair is not touched, so its old value stays.
    return kPresent;
  }

  // The double rotations, for a heavy side whose child leans the other way: that child's
  // inner child becomes the root of the slot, and the balances follow the one it had.
  static void RotateRightLeft(_sNode*& pSlot) {
    _sNode* pN = pSlot;
    _sNode* pR = pN->m_pRight;
    _sNode* pG = pR->m_pLeft;
    // pG's left subtree goes to pN and its right one to pR. If pG leans right, pN receives the
    // shorter one and ends up left-higher, while pR is even.
    if (pG->m_iBalance == kRightHigher) {
      pN->m_iBalance = kLeftHigher;
      pR->m_iBalance = kEven;
    } else if (pG->m_iBalance == kEven) {
      // Also the case of pG being the new leaf: inserting 1, 3, 2 gives 2 above 1 and 3, all even.
      pN->m_iBalance = kEven;
      pR->m_iBalance = kEven;
    } else {
      pN->m_iBalance = kEven;
      pR->m_iBalance = kRightHigher;
    }
    pG->m_iBalance = kEven;
    // The first rotation lifts pG above pR, the second lifts it above pN into the slot. The
    // balances are set beforehand because rotations do not change them.
    RotateRight(pN->m_pRight);
    RotateLeft(pSlot);
  }

  static void RotateLeftRight(_sNode*& pSlot) {
    _sNode* pN = pSlot;
    _sNode* pL = pN->m_pLeft;
    _sNode* pG = pL->m_pRight;
    // Mirror case: pG's left subtree goes to pL and its right one to pN, so the side that receives
    // the shorter one leans away from it.
    if (pG->m_iBalance == kLeftHigher) {
      pN->m_iBalance = kRightHigher;
      pL->m_iBalance = kEven;
    } else if (pG->m_iBalance == kEven) {
      pN->m_iBalance = kEven;
      pL->m_iBalance = kEven;
    } else {
      pN->m_iBalance = kEven;
      pL->m_iBalance = kLeftHigher;
    }
    pG->m_iBalance = kEven;
    RotateLeft(pN->m_pLeft);
    RotateRight(pSlot);
  }

  // Called after the left subtree became one level higher. Returns whether the subtree at the slot
  // grew as well, which decides if the level above must act.
  static int LeftGrew(_sNode*& pSlot) {
    _sNode* pN = pSlot;
    if (pN->m_iBalance == kRightHigher) {
      pN->m_iBalance = kEven;
      // The shorter side has caught up, so the height is unchanged and the levels above need
      // nothing.
      return kSameHeight;
    }
    if (pN->m_iBalance == kEven) {
      pN->m_iBalance = kLeftHigher;
      return kGrew;
    }
    _sNode* pL = pN->m_pLeft;
    // pL cannot be even here: a subtree that was not empty grows only by starting to lean.
    // Inserting 3, 2, 1 takes this branch, 3, 1, 2 the other.
    if (pL->m_iBalance == kLeftHigher) {
      RotateRight(pSlot);
      pL->m_iBalance = kEven;
      pN->m_iBalance = kEven;
    } else {
      RotateLeftRight(pSlot);
    }
    return kSameHeight;
  }

  static int RightGrew(_sNode*& pSlot) {
    _sNode* pN = pSlot;
    if (pN->m_iBalance == kLeftHigher) {
      pN->m_iBalance = kEven;
      return kSameHeight;
    }
    if (pN->m_iBalance == kEven) {
      pN->m_iBalance = kRightHigher;
      return kGrew;
    }
    _sNode* pR = pN->m_pRight;
    if (pR->m_iBalance == kRightHigher) {
      RotateLeft(pSlot);
      pR->m_iBalance = kEven;
      pN->m_iBalance = kEven;
    } else {
      RotateRightLeft(pSlot);
    }
    return kSameHeight;
  }

  // Called after the left subtree lost a level. Unlike an insert, an erase may need a rotation at
  // several levels, since a rotation can itself lower the subtree and return kShrank.
  static int LeftShrank(_sNode*& pSlot) {
    _sNode* pN = pSlot;
    if (pN->m_iBalance == kLeftHigher) {
      pN->m_iBalance = kEven;
      return kShrank;
    }
    if (pN->m_iBalance == kEven) {
      pN->m_iBalance = kRightHigher;
      return kSameHeight;
    }
    _sNode* pR = pN->m_pRight;
    if (pR->m_iBalance == kRightHigher) {
      pR->m_iBalance = kEven;
      pN->m_iBalance = kEven;
      RotateLeft(pSlot);
      return kShrank;
    }
    // Arises only when erasing. pN stays right-higher and the height is kept. Example: 2 above 1
    // and 4, with 3 and 5 under 4; erasing 1 puts 4 on top, 5 on its right, and 2 on its left with
    // right child 3.
    if (pR->m_iBalance == kEven) {
      pR->m_iBalance = kLeftHigher;
      RotateLeft(pSlot);
      return kSameHeight;
    }
    RotateRightLeft(pSlot);
    return kShrank;
  }

  static int RightShrank(_sNode*& pSlot) {
    _sNode* pN = pSlot;
    if (pN->m_iBalance == kRightHigher) {
      pN->m_iBalance = kEven;
      return kShrank;
    }
    if (pN->m_iBalance == kEven) {
      pN->m_iBalance = kLeftHigher;
      return kSameHeight;
    }
    _sNode* pL = pN->m_pLeft;
    if (pL->m_iBalance == kLeftHigher) {
      pL->m_iBalance = kEven;
      pN->m_iBalance = kEven;
      RotateRight(pSlot);
      return kShrank;
    }
    // An even left child keeps the height: pN stays left-higher and pL, now on top, leans right.
    if (pL->m_iBalance == kEven) {
      pL->m_iBalance = kRightHigher;
      RotateRight(pSlot);
      return kSameHeight;
    }
    RotateLeftRight(pSlot);
    return kShrank;
  }

  // Removes the largest node below pSlot after moving its pair into pTarget.
  static int RemoveLargest(_sNode*& pSlot, _sNode* pTarget) {
    _sNode* pNode = pSlot;
    if (pNode->m_pRight) {
      const int iResult = RemoveLargest(pNode->m_pRight, pTarget);
      // Each level on the way back rebalances itself. pTarget lies above all of them, so these
      // rotations do not move it; EraseAt balances it afterwards.
      return iResult == kShrank ? RightShrank(pSlot) : iResult;
    }
    pTarget->m_Pair = std::move(pNode->m_Pair);
    // The largest node has no right child, so its left child, or null, can take its place. pSlot
    // lies outside pNode and stays valid after the delete.
    pSlot = pNode->m_pLeft;
    if (pSlot) pSlot->m_pParent = pNode->m_pParent;
    delete pNode;
    return kShrank;
  }

  // Removes the smallest node below pSlot after moving its pair into pTarget.
  static int RemoveSmallest(_sNode*& pSlot, _sNode* pTarget) {
    _sNode* pNode = pSlot;
    if (pNode->m_pLeft) {
      const int iResult = RemoveSmallest(pNode->m_pLeft, pTarget);
      return iResult == kShrank ? LeftShrank(pSlot) : iResult;
    }
    pTarget->m_Pair = std::move(pNode->m_Pair);
    pSlot = pNode->m_pRight;
    if (pSlot) pSlot->m_pParent = pNode->m_pParent;
    delete pNode;
    return kShrank;
  }

  // The key is not read once its node is found, so it may refer into the pair being erased.
  static int EraseAt(_sNode*& pSlot, const KeyType& key) {
    _sNode* pNode = pSlot;
    if (!pNode) return kNotFound;
    if (Before(key, pNode->m_Pair.key)) {
      const int iResult = EraseAt(pNode->m_pLeft, key);
      return iResult == kShrank ? LeftShrank(pSlot) : iResult;
    }
    if (Before(pNode->m_Pair.key, key)) {
      const int iResult = EraseAt(pNode->m_pRight, key);
      return iResult == kShrank ? RightShrank(pSlot) : iResult;
    }
    // The node stays and takes over the pair of its predecessor, which keeps the key order and its
    // own links. Erasing 2 from 2 above 1 and 3 moves 1 into the root and deletes the old leaf.
    if (pNode->m_pLeft) {
      const int iResult = RemoveLargest(pNode->m_pLeft, pNode);
      return iResult == kShrank ? LeftShrank(pSlot) : kSameHeight;
    }
    if (pNode->m_pRight) {
      // With no left subtree the balance rule allows the right one a single node, so the successor
      // is that child.
      const int iResult = RemoveSmallest(pNode->m_pRight, pNode);
      return iResult == kShrank ? RightShrank(pSlot) : kSameHeight;
    }
    pSlot = nullptr;
    delete pNode;
    return kShrank;
  }

  // Null when empty. The root's parent must stay null, because iterators recognise the end by
  // climbing to it.
  _sNode* m_pRoot;
};

template <class K, class V, class L = Common::Less<K>>
class CMVMap : public CMVAVLTree<Common::Pair<K, V, L>, Common::Less<Common::Pair<K, V, L>>> {
 public:
  CMVMap() {}
  // Declaring the copy operations leaves the class without move operations, so moving a map copies
  // its nodes.
  CMVMap(const CMVMap& other) = default;
  CMVMap& operator=(const CMVMap& other) = default;
  ~CMVMap() override {}
};

}  // namespace Data
}  // namespace Morvek
