// The Note record's map form and its type rules.
#include "notes/notes_fixture.h"

#include "note.h"

using namespace lingora;

TEST(NoteJson, ToJsonWritesAllSixKeysWithNullsForAbsentValues) {
    Note n;
    n.id = 3;
    n.title = "会议";
    const QVariantMap json = n.toJson();
    // QVariantMap keeps its keys sorted, so the expected list is alphabetical whatever order
    // toJson fills them in.
    EXPECT_EQ(json.keys(), QStringList({"audio", "create_at", "duration", "id", "title", "transcribe"}));
    EXPECT_EQ(json.value("id"), QVariant(qint64(3)));
    EXPECT_EQ(json.value("title"), QVariant(QString("会议")));
    // The key is there, as the list above shows, but its value is an invalid QVariant, which is
    // how an unset field is told from a set one.
    EXPECT_FALSE(json.value("duration").isValid());
    EXPECT_EQ(Note::fromJson(json), n);
}

TEST(NoteJson, FromJsonTakesOnlyValuesOfTheExpectedType) {
    struct Case {
        const char* key;
        QVariant value;
        bool taken;
    };
    const Case cases[] = {
        {"id", qint64(5), true},
        {"id", 5, true},
        {"id", 5.0, false},
        {"id", "5", false},
        {"id", true, false},
        {"duration", 60, true},
        {"duration", "60", false},
        {"duration", 1.5, false},
        {"title", "t", true},
        {"title", 7, false},
        {"title", QByteArray("t"), false},
        {"create_at", "2024-03-02 09:05:07.000", true},
        {"audio", QStringList{"a"}, false},
        {"transcribe", "[]", true},
        {"transcribe", QVariantList{}, false},
    };
    for (const Case& c : cases) {
        // The type name is needed in the trace because qint64 5, int 5, 5.0 and "5" print alike.
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.toString().toStdString() + " (" +
                     c.value.typeName() + ")");
        // The value goes into a Note and out again, so a refused one shows as an invalid value
        // under its own key: 5.0 leaves the id unset.
        const QVariantMap out = Note::fromJson({{c.key, c.value}}).toJson();
        EXPECT_EQ(out.value(c.key).isValid(), c.taken);
        for (const QString& other : out.keys()) {
            if (other == c.key) continue;
            EXPECT_FALSE(out.value(other).isValid()) << other.toStdString();
        }
    }
}
