#pragma once

#include "models/service.h"
#include "widgets/selection_tile.h"

class QLabel;

namespace pewmark {

// A service of the selection grid: a clock in a tinted square and the name on one line. Under the
// pointer it turns orange with a deeper shadow and a forward arrow.
class ServiceCardCompact : public SelectionTile {
    Q_OBJECT
public:
    ServiceCardCompact(const Service& service, bool compact, QWidget* parent = nullptr);

protected:
    void hoverChanged() override;

private:
    void applyLook();

    QLabel* m_arrow;
};

} // namespace pewmark
