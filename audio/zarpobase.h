#pragma once

#include <QObject>

#include <cstdint>

// The one-value enumeration behind the published About property: never stored, no behaviour.
enum TZarpoAboutInfo : std::uint8_t
{
    ZarpoAbout
};

// Base of the non-visual audio components: an owner (the QObject parent), a name (the object
// name), a tag, and whether the component is being designed or destroyed.
class TZarpoBase : public QObject
{
    Q_OBJECT
public:
    enum ComponentStateFlag : std::uint8_t
    {
        csDesigning = 1,
        csDestroying = 2
    };

    explicit TZarpoBase(QObject* AOwner = nullptr) : QObject(AOwner) {}
    ~TZarpoBase() override = default;

    QObject* Owner() const { return parent(); }
    QString Name() const { return objectName(); }
    void SetName(const QString& Value) { setObjectName(Value); }
    std::intptr_t Tag() const { return FTag; }
    void SetTag(std::intptr_t Value) { FTag = Value; }

    std::uint8_t ComponentState() const { return FComponentState; }
    bool Designing() const { return (FComponentState & csDesigning) != 0; }
    bool Destroying() const { return (FComponentState & csDestroying) != 0; }

    TZarpoAboutInfo About() const { return ZarpoAbout; }
    void SetAbout(TZarpoAboutInfo) {}

protected:
    // A destructor sets this first, so that nothing it calls raises events on a dying component.
    void MarkDestroying() { FComponentState |= csDestroying; }

private:
    std::intptr_t FTag = 0;
    std::uint8_t FComponentState = 0;
};
