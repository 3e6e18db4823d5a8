/*
 * Gives painters empty pass hooks, which they override when needed.
 */
#include "UIPainter.h"

namespace rv {

void UIPainter::begin(const Rect&) {}

void UIPainter::end() {}

}  // namespace rv
