// graph_order (design/benchmarks.md): a complex of 10,000 entities in a chain plus 10,000
// controllers, one per entity: update its evaluation order. Figure: ms, median of repetitions.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "demosys/MVComplex.h"
#include "tests/support/TestEntities.h"

int main() {
  using namespace Morvek::DemoSys;
  CMVEntitityFactory<testsupport::CTestModifier> CModifiers;
  CMVEntitityFactory<testsupport::CTestController> CControllers;
  CMVComplex CComplex;
  std::vector<CMVComplex::CVertex*> CChain;
  for (int i = 0; i < 10000; ++i) {
    CChain.push_back(CComplex.AddEntity(CModifiers.Create()));
    if (i > 0) CComplex.AddEdge(CChain[i - 1], CChain[i]);
  }
  for (int i = 0; i < 10000; ++i) CComplex.AddEdge(CChain[i], CComplex.AddEntity(CControllers.Create()));
  std::vector<double> CTimes;
  for (int r = 0; r < 9; ++r) {
    const auto start = std::chrono::steady_clock::now();
    CComplex.UpdateEvaluationOrder();
    CTimes.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  if (CComplex.GetEvaluationOrder().Size() != 20000) return 1;
  std::sort(CTimes.begin(), CTimes.end());
  CComplex.DestroyEntities();
  std::printf("graph_order: %.3f ms\n", CTimes[CTimes.size() / 2]);
  return 0;
}
