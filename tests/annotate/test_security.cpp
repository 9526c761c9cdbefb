// Permission bytes and the security handlers' answers.
#include "annotate_env.h"

#include "annotate/security.h"

namespace {

// An operation put to a handler, and the permission bit it needs (0: always allowed).
struct Op {
    // Label printed with each failing expectation, so a failure names the operation.
    const char *name;
    // Calls one handler method and writes the handler's answer into the bool; the
    // document-property operation never passes the item on.
    std::function<void(IQelAnnotSecurity &, QelAnnotDocument *, QelAnnotItem *, bool &)> ask;
    // When this is 0 the operation is expected to be allowed whatever the stored byte holds.
    int bit;
};
// Turns a call expression into a lambda with the signature of Op::ask; maybe_unused is there
// because the document-property entry ignores the item.
#define OP(call) [](IQelAnnotSecurity &s, QelAnnotDocument *d, [[maybe_unused]] QelAnnotItem *i, bool &ok) { call; }
// The three rotate entries draw a line: a list starting with 0 is expected allowed with any byte,
// while a list starting with 1, a bare number or an empty list needs ChangeProperty. Selecting
// needs ChangeProperty70, not ChangeProperty.
const Op kOps[] = {
    {"add", OP(s.AddItem(d, i, ok)), AnnotPermBit::Add},
    {"remove", OP(s.RemoveItem(d, i, ok)), AnnotPermBit::Remove},
    {"trigger", OP(s.TriggerItem(d, i, ok)), AnnotPermBit::Trigger},
    {"change", OP(s.SetItemProperty(d, i, QelAnnotProp::Top, 5, ok)), AnnotPermBit::ChangeProperty},
    {"text", OP(s.SetItemProperty(d, i, QelAnnotProp::Text, QStringLiteral("x"), ok)), AnnotPermBit::ChangeProperty},
    {"select", OP(s.SetItemProperty(d, i, QelAnnotProp::Selected, true, ok)), AnnotPermBit::ChangeProperty70},
    {"turn from 1", OP(s.SetItemProperty(d, i, QelAnnotProp::Rotate, QVariantList({1, 100, 200}), ok)),
     AnnotPermBit::ChangeProperty},
    {"turn from 0", OP(s.SetItemProperty(d, i, QelAnnotProp::Rotate, QVariantList({0, 100, 200}), ok)), 0},
    {"turn without a list", OP(s.SetItemProperty(d, i, QelAnnotProp::Rotate, 0, ok)), AnnotPermBit::ChangeProperty},
    {"turn by an empty list", OP(s.SetItemProperty(d, i, QelAnnotProp::Rotate, QVariantList(), ok)),
     AnnotPermBit::ChangeProperty},
    {"document property", OP(s.SetDocProperty(d, QelAnnotDocProp::Named, QVariantList({"x", 1}), ok)), 0},
};
#undef OP

bool ask(IQelAnnotSecurity &s, const Op &op, QelAnnotDocument *doc, QelAnnotItem *item)
{
    // Starts at false, so an operation that never writes its answer counts as refused.
    bool allowed = false;
    op.ask(s, doc, item, allowed);
    return allowed;
}

// 5 is tested next to the named types, with no constant of its own.
const int kTypes[] = {QelAnnotType::Text, QelAnnotType::Redaction, QelAnnotType::Rectangle, 5};

} // namespace

// Both handlers, every item type, every operation, every permission byte (and values beyond the
// byte, and the byte as text): an operation is allowed exactly when its bit is set in the item
// type's own byte; the other types' bytes (set to the opposite) never count; without a document
// everything is allowed and the item is not read.
TEST(AnnotSecurity, EveryTypeAndOperationAnswersFromItsOwnBit)
{
    ItemSecurity plain;
    ItemSecurityRedact redact;
    for (IQelAnnotSecurity *handler : {static_cast<IQelAnnotSecurity *>(&plain),
                                       static_cast<IQelAnnotSecurity *>(&redact)}) {
        for (int type : kTypes) {
            // The null-document pass below also hands over a null item, so a handler that read the
            // item there would crash.
            QelAnnotItem item(type);
            for (const Op &op : kOps)
                EXPECT_TRUE(ask(*handler, op, nullptr, nullptr)) << "no document, " << op.name;
            // Covers four cases: -1 stores nothing (byte 0); 0 to 0xFF store the byte as an int;
            // 0x100 to 0x1FF store bits above the byte, which must be ignored (0x1F3 is expected
            // to act as 0xF3); 0x200 to 0x2FF store the byte as decimal text (0x205 stores "5").
            for (int stored = -1; stored < 0x300; ++stored) {
                const int byte = stored < 0 ? 0 : stored & 0xFF; // -1: no property at all
                QelAnnotDocument doc;
                // Every other type gets the complement of this type's byte, so any read of the
                // wrong type's property flips at least one answer.
                for (int other : kTypes)
                    if (other != type)
                        doc.setProperty(AnnotPerms::permPropertyName(other), ~byte & 0xFF);
                if (stored >= 0x200)
                    doc.setProperty(AnnotPerms::permPropertyName(type), QString::number(stored & 0xFF));
                else if (stored >= 0)
                    doc.setProperty(AnnotPerms::permPropertyName(type), stored);
                // Expected: allowed exactly when the operation needs no bit or its bit is set in
                // the masked byte.
                for (const Op &op : kOps)
                    EXPECT_EQ(ask(*handler, op, &doc, &item), op.bit == 0 || (byte & op.bit) != 0)
                        << "type " << type << " stored " << stored << " " << op.name;
            }
        }
    }
}

TEST(AnnotPerms, PropertyNameStoreAndReadBack)
{
    EXPECT_EQ(AnnotPerms::permPropertyName(11), QStringLiteral("QelToolsPerms1_11"));
    QelAnnotDocument doc;
    EXPECT_EQ(AnnotPerms::GetPerm(&doc, 11), 0);
    qint32 perm = 0x1234;
    // SetPerm returns the value it was given and stores it whole; GetPerm gives back only the low
    // byte, so 0x1234 reads as 0x34. Setting a permission leaves the document unmodified.
    EXPECT_EQ(AnnotPerms::SetPerm(&doc, 11, perm), 0x1234);
    EXPECT_EQ(doc.property(QStringLiteral("QelToolsPerms1_11")).toInt(), 0x1234);
    EXPECT_EQ(AnnotPerms::GetPerm(&doc, 11), 0x34);
    EXPECT_FALSE(doc.isModified());

    qint32 kept = 9;
    // With no document, SetPerm still returns the value passed in, GetPerm gives 0, and
    // IsDocNothing is true.
    EXPECT_EQ(AnnotPerms::SetPerm(nullptr, 11, kept), 9);
    EXPECT_EQ(AnnotPerms::GetPerm(nullptr, 11), 0);
    EXPECT_TRUE(AnnotPerms::IsDocNothing(nullptr));
    EXPECT_FALSE(AnnotPerms::IsDocNothing(&doc));
}

TEST(AnnotPerms, InitPermGivesAllRightsWhateverWasThere)
{
    QelAnnotDocument doc;
    doc.setProperty(QStringLiteral("QelToolsPerms1_7"), 16);
    // Overwrites the existing 16 and creates the missing type-11 property; both end at 255.
    InitPerm(&doc, 7);
    InitPerm(&doc, 11);
    EXPECT_EQ(doc.property(QStringLiteral("QelToolsPerms1_7")).toInt(), 255);
    EXPECT_EQ(doc.property(QStringLiteral("QelToolsPerms1_11")).toInt(), 255);

    MsgBoxScript boxes;
    // With no document, no message box is shown.
    InitPerm(nullptr, 7);
    EXPECT_TRUE(boxes.calls().isEmpty());
}

using SetSecurity = AnnotTest;

TEST_F(SetSecurity, EveryPageGetsItsOwnHandlerAndFullRights)
{
    MsgBoxScript boxes;
    // With no pages, the call succeeds and reports nothing.
    EXPECT_TRUE(do_set_annotation_security(view())) << "an empty control succeeds";
    EXPECT_EQ(view().pageCount(), 0);
    EXPECT_TRUE(boxes.calls().isEmpty());

    addPages(3);
    view().setPage(2);
    // Only page 2 is marked modified, to check that setting security keeps each page's own
    // modified flag.
    view().annotationSet()->setModified(true);

    ASSERT_TRUE(do_set_annotation_security(view()));

    QList<IQelAnnotSecurity *> handlers;
    for (int page = 1; page <= 3; ++page) {
        view().setPage(page);
        QelAnnotDocument *doc = view().annotationSet();
        // Each page gets the plain handler, not the redaction one, and none of the pages share a
        // handler.
        auto *handler = dynamic_cast<ItemSecurity *>(doc->security());
        ASSERT_NE(handler, nullptr) << "page " << page;
        EXPECT_EQ(dynamic_cast<ItemSecurityRedact *>(doc->security()), nullptr);
        EXPECT_FALSE(handlers.contains(handler));
        handlers << handler;
        for (int type : {2, 7, 11})
            EXPECT_EQ(AnnotPerms::GetPerm(doc, type), 255) << "page " << page << " type " << type;
        EXPECT_EQ(doc->isModified(), page == 2) << "page " << page;
        // A type that was never seeded cannot be added.
        EXPECT_FALSE(doc->add(std::make_unique<QelAnnotItem>(5)));
        EXPECT_TRUE(doc->add(std::make_unique<QelAnnotTextItem>()));
    }
}
