#pragma once

#include "state/app_state.h"

#include <QFrame>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>

class QLabel;
class QLineEdit;

namespace pewmark {

class ElidedLabel;
class GlowRing;
class PersonPhoto;

// The one place a scan's result is shown: every card scan, check-in and registration replaces
// what it shows at once, so a refusal ends a success display and a new success ends a refusal.
// Its look is the outcome's: green with the face, the name and the church for a recorded one
// ("Saved — will upload" while offline), amber with "Already checked in at 10:03", red with the
// reason for a refusal. Each stays for its own time and then the idle look comes back. It keeps
// one height whatever it shows, so nothing around it moves.
//
// On the scanner tab it is also where a reader's typing lands: a card field fills it, covered by
// what it shows (no text cursor shows through) and letting clicks reach the field.
class ScanResultDisplay : public QFrame {
    Q_OBJECT
public:
    struct Options {
        bool withCardInput = false;
        std::chrono::milliseconds recordedDuration{5'000};
        std::chrono::milliseconds alreadyDuration{5'000};
        // A refusal stays until the next scan or this long, so it is read.
        std::chrono::milliseconds refusedDuration{10'000};
    };

    enum class Look { idle, recorded, alreadyRecorded, refused };

    static constexpr int kHeight = 132;
    static constexpr int kCompactHeight = 104;

    ScanResultDisplay(AppState& state, Options options, QWidget* parent = nullptr);

    // The card field, or null without one.
    QLineEdit* input() const { return m_input; }

    void setCompact(bool compact);
    // What the idle look says (the record tab names the moment its cards are stamped with).
    void setIdleText(const QString& title, const QString& subtitle);
    void setGlowOpacity(qreal opacity);
    // Reads the state hub: takes a new outcome at once. The display follows changed() by itself.
    void refresh();

    Look look() const { return m_look; }
    const std::optional<ScanOutcome>& shown() const { return m_shown; }
    QString title() const;
    QString detail() const;
    bool isDetailShown() const;
    bool isFocusLook() const { return m_focusLook; }

    // The words under the name (or under a refusal's reason) for an outcome.
    static QString detailText(const ScanOutcome& outcome);
    static Look lookFor(const ScanOutcome& outcome);

Q_SIGNALS:
    // After the look changed (a new outcome, or back to idle).
    void lookChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();
    void updateFocusLook();

    AppState& m_state;
    Options m_options;
    QLineEdit* m_input = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_icon = nullptr;
    PersonPhoto* m_photo = nullptr;
    ElidedLabel* m_title = nullptr;
    ElidedLabel* m_detail = nullptr;
    // A child of this display's parent, which may delete it first.
    QPointer<GlowRing> m_glow;
    QTimer m_expiry;
    std::uint64_t m_seenSerial = 0;
    std::optional<ScanOutcome> m_shown;
    Look m_look = Look::idle;
    bool m_compact = false;
    qreal m_glowOpacity = 0.2;
    bool m_focusLook = false;
    QString m_idleTitle;
    QString m_idleSubtitle;
};

} // namespace pewmark
