#pragma once

#include "FakeCourseService.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

class FakeObjectStorage;

// Uploads and course materials in the demo. "User.Aliyunsts.Upload" (and ".Uploadlog" for
// log archives) hands out an upload target in the demo's object store on 127.0.0.1 with
// temporary credentials; the application stores the file there by multipart upload and the
// demo's file server serves it back at the target's "fileUrl". A PDF whose pages were
// uploaded so is registered as a material ("Course.Whiteboard.Material.Add"), listed
// ("...Items") and deleted ("...Delete"); the library starts with a two-page demo PDF.
namespace DemoStorage {

// The store (listening on a port of its own); the application reaches it with the target's
// endpoint "127.0.0.1" and ORVALIS_OBJECT_STORAGE_DOMAIN=":<port>".
void setStore(FakeObjectStorage *store);
QString domainSuffix(); // ":<port>", empty without a store

// Adds the demo material (its PDF and page pictures served by the file server).
void addDemoMaterial();

// The address of a file uploaded with the target of that file id, when it is stored.
QUrl uploadedUrl(qint64 fileID);

QList<QPair<QString, FakeCourseService::Handler>> commands();

} // namespace DemoStorage
