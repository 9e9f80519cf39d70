// IAnimatable and CMVAnimatable (namespace Morvek::DemoSys): everything that carries
// parameters (entities, and engine objects with parameters of their own). CMVAnimatable owns
// one parameter block; destroying it deletes every parameter and gizmo of the block (never the
// value objects, which are members of the owner).
// GetParam takes an index below the block's count (otherwise CMVException "Index out of
// bounds"); GetParamByName throws the block's "could not find" text for a missing name.
// Threads: one thread at a time.
#pragma once

#include "demosys/MVParam.h"

namespace Morvek {
namespace DemoSys {

class IAnimatable {
 public:
  virtual ~IAnimatable() {}
  virtual CMVParamBlock* GetParamBlock() = 0;
  virtual CMVParam* GetParam(unsigned int uIndex) = 0;
  virtual CMVParam* GetParamByName(const Data::CMVString& CName) = 0;
  virtual bool IsAnimatable() = 0;
};

class CMVAnimatable : public IAnimatable {
 public:
  CMVAnimatable() {}
  CMVAnimatable(const CMVAnimatable&) = delete;
  CMVAnimatable& operator=(const CMVAnimatable&) = delete;
  ~CMVAnimatable() override;

  CMVParamBlock* GetParamBlock() override { return &m_CParamBlock; }
  CMVParam* GetParam(unsigned int uIndex) override { return m_CParamBlock.m_CParams[uIndex]; }
  CMVParam* GetParamByName(const Data::CMVString& CName) override {
    return m_CParamBlock.GetByName(CName, true);
  }
  bool IsAnimatable() override { return true; }

 protected:
  CMVParamBlock m_CParamBlock;
};

}  // namespace DemoSys
}  // namespace Morvek
