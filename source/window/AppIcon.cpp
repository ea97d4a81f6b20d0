#include "window/AppIcon.h"

QIcon AppIcon() {
    // The resources are linked from a static library, where they register only when asked for.
    Q_INIT_RESOURCE(korvelwall);
    return QIcon(QStringLiteral(":/korvelwall/poppy.svg"));
}
