// graph_order: a complex of N entities in a chain plus N controllers, one per entity: update
// its evaluation order. N is 1,000, 10,000 (the reference workload) and 100,000, so that the
// figures show whether the cost per vertex stays flat. Figure: ms, median of repetitions.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "demosys/MVComplex.h"
#include "tests/support/TestEntities.h"

namespace {

// The median time of one UpdateEvaluationOrder, in ms; negative when the order is wrong.
double Measure(int iEntities) {
  using namespace Morvek::DemoSys;
  CMVEntitityFactory<testsupport::CTestModifier> CModifiers;
  CMVEntitityFactory<testsupport::CTestController> CControllers;
  CMVComplex CComplex;
  std::vector<CMVComplex::CVertex*> CChain;
  for (int i = 0; i < iEntities; ++i) {
    CChain.push_back(CComplex.AddEntity(CModifiers.Create()));
    if (i > 0) CComplex.AddEdge(CChain[i - 1], CChain[i]);
  }
  for (int i = 0; i < iEntities; ++i) CComplex.AddEdge(CChain[i], CComplex.AddEntity(CControllers.Create()));
  std::vector<double> CTimes;
  for (int r = 0; r < 9; ++r) {
    const auto start = std::chrono::steady_clock::now();
    CComplex.UpdateEvaluationOrder();
    CTimes.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  const bool bComplete = CComplex.GetEvaluationOrder().Size() == static_cast<unsigned int>(2 * iEntities);
  std::sort(CTimes.begin(), CTimes.end());
  CComplex.DestroyEntities();
  return bComplete ? CTimes[CTimes.size() / 2] : -1.0;
}

}  // namespace

int main() {
  const int kSizes[] = {1000, 10000, 100000};
  double fReference = 0.0;
  for (int iEntities : kSizes) {
    const double fMs = Measure(iEntities);
    if (fMs < 0) return 1;
    std::printf("graph_order %dk: %.3f ms (%.1f ns per vertex)\n", iEntities / 1000, fMs, fMs * 1e6 / (2.0 * iEntities));
    if (iEntities == 10000) fReference = fMs;
  }
  // The reference workload's figure, last, in the form every benchmark ends with.
  std::printf("graph_order: %.3f ms\n", fReference);
  return 0;
}
