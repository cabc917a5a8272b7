#pragma once

#include "models/church.h"
#include "models/service.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace pewmark {

class ElidedLabel;

// The one-line header of the scanner and record tabs: church, service and the tab's mode, or a
// warning card while no church or service is chosen.
class SessionHeader : public QWidget {
    Q_OBJECT
public:
    SessionHeader(const QString& modeIcon, const QString& modeText, QWidget* parent = nullptr);

    void setSelection(const std::optional<Church>& church, const std::optional<Service>& service);
    bool isShowingWarning() const;

private:
    QWidget* m_card;
    QWidget* m_warning;
    ElidedLabel* m_church;
    ElidedLabel* m_service;
};

} // namespace pewmark
