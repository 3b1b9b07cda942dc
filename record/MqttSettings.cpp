#include "record/MqttSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/Error.h"

namespace orvek {
namespace {

// A password longer than this cannot go into an MQTT CONNECT packet.
constexpr qint64 kMaxPasswordBytes = 65535;
constexpr int kMaxQueueLimit = 10000000;

bool isHexDigit(QChar c) {
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

bool isHostNameChar(QChar c) {
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '.' ||
           u == '-' || u == '_';
}

// %XX escapes to their bytes, read as UTF-8.
std::optional<QString> percentDecoded(const QString& text) {
    QByteArray bytes;
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') continue;
        bytes += QStringView(text).mid(plainFrom, i - plainFrom).toUtf8();
        if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
            return std::nullopt;
        }
        bytes += static_cast<char>(QStringView(text).mid(i + 1, 2).toInt(nullptr, 16));
        i += 2;
        plainFrom = i + 1;
    }
    bytes += QStringView(text).mid(plainFrom).toUtf8();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8(bytes);
    if (utf8.hasError()) return std::nullopt;
    return decoded;
}

bool hasControlCharacter(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    }
    return false;
}

std::nullopt_t fail(QString& error, const QString& text) {
    error = text;
    return std::nullopt;
}

// A file the TLS options name: it must open for reading and be a regular file.
bool readableFile(const QString& option, const QString& path, QString& error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error =
            QStringLiteral("%1: cannot read '%2': %3").arg(option, path, systemErrorLine(errno));
        return false;
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) {
        error = QStringLiteral("%1: '%2' is not a regular file").arg(option, path);
        return false;
    }
    return true;
}

QString hostForUrl(const QString& host) {
    return host.contains(u':') ? u'[' + host + u']' : host;
}

}  // namespace

QString MqttSettings::describe() const {
    QString text = tls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://");
    if (!user.isEmpty()) text += user + u'@';
    return text + endpoint() + u'/' + prefix;
}

QString MqttSettings::endpoint() const {
    return hostForUrl(host) + u':' + QString::number(port);
}

std::optional<MqttUrl> parseMqttUrl(const QString& url, QString& error) {
    // Nothing below repeats the text before an '@': it may be a password typed by mistake.
    const QString what = QStringLiteral("MQTT URL: ");
    if (url.isEmpty()) return fail(error, what + QStringLiteral("empty"));
    if (hasControlCharacter(url) || url.contains(u' ')) {
        return fail(error, what + QStringLiteral("holds a blank or a control character"));
    }
    const qsizetype schemeEnd = url.indexOf(QLatin1String("://"));
    if (schemeEnd <= 0) {
        return fail(error,
                    what + QStringLiteral("malformed: it must start with mqtt:// or mqtts://"));
    }
    MqttUrl out;
    const QString scheme = url.left(schemeEnd).toLower();
    if (scheme == QLatin1String("mqtts")) {
        out.tls = true;
        out.port = MqttSettings::kTlsPort;
    } else if (scheme != QLatin1String("mqtt")) {
        bool plain = true;
        for (QChar c : scheme) plain = plain && (c.isLetterOrNumber() || c == u'+' || c == u'-');
        return fail(error, plain ? what + QStringLiteral("unknown scheme '%1' (use mqtt:// or "
                                                         "mqtts://)")
                                              .arg(scheme)
                                 : what + QStringLiteral("malformed: it must start with mqtt:// "
                                                         "or mqtts://"));
    }
    QString rest = url.mid(schemeEnd + 3);
    if (rest.contains(u'?'))
        return fail(error, what + QStringLiteral("cannot carry a query ('?')"));

    // The user part ends at the last '@', so that a password holding '/' still counts as one.
    const qsizetype at = rest.lastIndexOf(u'@');
    if (at >= 0) {
        const QString userInfo = rest.left(at);
        rest = rest.mid(at + 1);
        if (userInfo.contains(u':')) {
            return fail(error, what + QStringLiteral("holds a password; give it in a file "
                                                     "(--mqtt-password-file) or in %1, never "
                                                     "on the command line")
                                          .arg(QLatin1String(kMqttPasswordVariable)));
        }
        if (userInfo.contains(u'/')) {
            return fail(error, what + QStringLiteral("malformed: '/' before the '@' of the user "
                                                     "name"));
        }
        if (userInfo.isEmpty())
            return fail(error, what + QStringLiteral("empty user name before '@'"));
        const std::optional<QString> user = percentDecoded(userInfo);
        if (!user || user->isEmpty() || hasControlCharacter(*user)) {
            return fail(error, what + QStringLiteral("the user name holds a bad %-escape"));
        }
        out.user = *user;
    }

    const qsizetype slash = rest.indexOf(u'/');
    const QString hostPort = slash < 0 ? rest : rest.left(slash);
    const QString path = slash < 0 ? QString() : rest.mid(slash + 1);

    QString portText;
    bool hasPort = false;
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        if (close < 0) return fail(error, what + QStringLiteral("'[' without ']' around the host"));
        out.host = hostPort.mid(1, close - 1);
        const QString after = hostPort.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':')) {
                return fail(error, what + QStringLiteral("malformed: text after ']'"));
            }
            hasPort = true;
            portText = after.mid(1);
        }
        bool address = !out.host.isEmpty() && out.host.contains(u':');
        for (QChar c : out.host) address = address && (isHexDigit(c) || c == u':' || c == u'.');
        if (!address) {
            return fail(error,
                        what + QStringLiteral("'[%1]' is not an IPv6 address").arg(out.host));
        }
    } else {
        const qsizetype colon = hostPort.indexOf(u':');
        out.host = colon < 0 ? hostPort : hostPort.left(colon);
        if (colon >= 0) {
            hasPort = true;
            portText = hostPort.mid(colon + 1);
            if (portText.contains(u':')) {
                return fail(error, what + QStringLiteral("an IPv6 address must stand in brackets "
                                                         "([::1])"));
            }
        }
        if (out.host.isEmpty()) return fail(error, what + QStringLiteral("names no host"));
        for (QChar c : out.host) {
            if (!isHostNameChar(c)) {
                return fail(error, what + QStringLiteral("'%1' is not a host name").arg(out.host));
            }
        }
    }
    if (hasPort) {
        if (portText.isEmpty()) return fail(error, what + QStringLiteral("empty port after ':'"));
        int port = 0;
        for (QChar c : portText) {
            if (c.unicode() < '0' || c.unicode() > '9') {
                return fail(error, what + QStringLiteral("the port is not a number"));
            }
            port = std::min(port * 10 + (c.unicode() - '0'), 100000);
        }
        if (port < 1 || port > 65535) {
            return fail(
                error, what + QStringLiteral("port %1 is out of range (1 to 65535)").arg(portText));
        }
        out.port = port;
    }

    if (!path.isEmpty()) {
        if (path.contains(u'+') || path.contains(u'#')) {
            return fail(error, what + QStringLiteral("the topic prefix '%1' holds an MQTT wildcard "
                                                     "('+' or '#')")
                                          .arg(path));
        }
        if (path.split(u'/').contains(QString())) {
            return fail(
                error, what + QStringLiteral("the topic prefix '%1' has an empty level").arg(path));
        }
        if (path.startsWith(u'$')) {
            return fail(error, what + QStringLiteral("the topic prefix '%1' starts with '$', "
                                                     "which is kept for the broker's own topics")
                                          .arg(path));
        }
        out.prefix = path;
    }
    return out;
}

std::optional<QString> resolveMqttPassword(const QString& passwordFile,
                                           const std::optional<QString>& environmentValue,
                                           QString& error) {
    const QString option = QStringLiteral("--mqtt-password-file");
    if (passwordFile.isEmpty()) {
        if (!environmentValue || environmentValue->isEmpty()) return QString();
        if (environmentValue->contains(u'\n') || environmentValue->contains(QChar(0))) {
            return fail(error, QStringLiteral("%1 holds more than one line")
                                   .arg(QLatin1String(kMqttPasswordVariable)));
        }
        return *environmentValue;
    }
    // O_NONBLOCK: a FIFO opened for reading would wait for a writer, maybe for ever.
    const int fd =
        ::open(QFile::encodeName(passwordFile).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return fail(error, QStringLiteral("%1: cannot open '%2': %3")
                               .arg(option, passwordFile, systemErrorLine(errno)));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(error,
                    QStringLiteral("%1: '%2' is not a regular file").arg(option, passwordFile));
    }
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        return fail(error,
                    QStringLiteral("%1: '%2' may be read by others (mode %3); allow its "
                                   "owner only (chmod 600)")
                        .arg(option, passwordFile,
                             QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))));
    }
    if (st.st_size > kMaxPasswordBytes + 2) {
        ::close(fd);
        return fail(
            error, QStringLiteral("%1: '%2' is too long for a password").arg(option, passwordFile));
    }
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return fail(error, QStringLiteral("%1: cannot read '%2': %3")
                                   .arg(option, passwordFile, systemErrorLine(e)));
        }
        if (n == 0) break;
        bytes.append(buffer, n);
        if (bytes.size() > kMaxPasswordBytes + 2) break;
    }
    ::close(fd);
    if (bytes.endsWith('\n')) {
        bytes.chop(1);
        if (bytes.endsWith('\r')) bytes.chop(1);
    }
    if (bytes.size() > kMaxPasswordBytes) {
        return fail(
            error, QStringLiteral("%1: '%2' is too long for a password").arg(option, passwordFile));
    }
    if (bytes.isEmpty()) {
        return fail(error, QStringLiteral("%1: '%2' holds no password").arg(option, passwordFile));
    }
    if (bytes.contains('\n') || bytes.contains('\0')) {
        return fail(error,
                    QStringLiteral("%1: '%2' holds more than one line").arg(option, passwordFile));
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString password = utf8(bytes);
    if (utf8.hasError()) {
        return fail(error, QStringLiteral("%1: '%2' is not UTF-8 text").arg(option, passwordFile));
    }
    return password;
}

std::optional<MqttSettings> mqttSettings(const MqttOptions& options,
                                         const std::optional<QString>& environmentPassword,
                                         QString& error) {
    const std::optional<MqttUrl> url = parseMqttUrl(options.url, error);
    if (!url) return std::nullopt;
    MqttSettings s;
    s.tls = url->tls;
    s.host = url->host;
    s.port = url->port;
    s.user = url->user;
    s.prefix = url->prefix;

    const struct {
        const char* option;
        const QString& path;
    } files[] = {{"--mqtt-cafile", options.caFile},
                 {"--mqtt-cert", options.certFile},
                 {"--mqtt-key", options.keyFile}};
    for (const auto& f : files) {
        if (f.path.isEmpty()) continue;
        const QString option = QLatin1String(f.option);
        if (!s.tls) return fail(error, QStringLiteral("%1 needs an mqtts:// URL").arg(option));
        if (!readableFile(option, f.path, error)) return std::nullopt;
    }
    if (options.certFile.isEmpty() != options.keyFile.isEmpty()) {
        return fail(error, QStringLiteral("--mqtt-cert and --mqtt-key go together"));
    }
    s.caFile = options.caFile;
    s.certFile = options.certFile;
    s.keyFile = options.keyFile;

    if (options.queueLimit < 1 || options.queueLimit > kMaxQueueLimit) {
        return fail(error,
                    QStringLiteral("the MQTT queue holds 1 to %1 messages").arg(kMaxQueueLimit));
    }
    s.queueLimit = options.queueLimit;

    const std::optional<QString> password =
        resolveMqttPassword(options.passwordFile, environmentPassword, error);
    if (!password) return std::nullopt;
    if (!password->isEmpty() && s.user.isEmpty()) {
        const QString from = options.passwordFile.isEmpty()
                                 ? QLatin1String(kMqttPasswordVariable) + QStringLiteral(" is set")
                                 : QStringLiteral("--mqtt-password-file is given");
        return fail(
            error,
            QStringLiteral("%1, but the MQTT URL names no user (mqtt://user@host)").arg(from));
    }
    s.password = *password;
    return s;
}

void addMqttOptions(OptionTable& table) {
    table.add({QStringLiteral("mqtt"),
               QStringLiteral("publish every reading to an MQTT broker too: "
                              "mqtt://[user@]host[:port][/prefix] or mqtts://... (TLS), prefix "
                              "orvek by default; the password from --mqtt-password-file or the "
                              "environment variable %1, never the command line")
                   .arg(QLatin1String(kMqttPasswordVariable)),
               QStringLiteral("URL")});
    table.add({QStringLiteral("mqtt-cafile"),
               QStringLiteral("with mqtts://: trust the broker's certificate by this CA instead "
                              "of the system's"),
               QStringLiteral("FILE")});
    table.add({QStringLiteral("mqtt-cert"),
               QStringLiteral("with mqtts://: a client certificate, with --mqtt-key FILE its key"),
               QStringLiteral("FILE")});
    table.add({QStringLiteral("mqtt-key"), QStringLiteral("the client certificate's key"),
               QStringLiteral("FILE")});
    table.add({QStringLiteral("mqtt-password-file"),
               QStringLiteral("the password, in a file only its owner may read"),
               QStringLiteral("FILE")});
    table.add({QStringLiteral("mqtt-queue"),
               QStringLiteral("readings held while the broker is away (default %1)")
                   .arg(MqttSettings::kDefaultQueueLimit),
               QStringLiteral("N")});
}

bool mqttOptionsFrom(const OptionTable& table, MqttOptions& options, QString& error) {
    options.url = table.value(QStringLiteral("mqtt"));
    options.caFile = table.value(QStringLiteral("mqtt-cafile"));
    options.certFile = table.value(QStringLiteral("mqtt-cert"));
    options.keyFile = table.value(QStringLiteral("mqtt-key"));
    options.passwordFile = table.value(QStringLiteral("mqtt-password-file"));
    if (!table.isSet(QStringLiteral("mqtt-queue"))) return true;
    const QString value = table.value(QStringLiteral("mqtt-queue"));
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok || n < 1 || n > kMaxQueueLimit) {
        error = QStringLiteral("--mqtt-queue needs a whole number from 1 to %1, not '%2'")
                    .arg(kMaxQueueLimit)
                    .arg(value);
        return false;
    }
    options.queueLimit = n;
    return true;
}

bool mqttFromCommandLine(const MqttOptions& options, std::optional<MqttSettings>& out,
                         QString& error) {
    const bool given = !options.url.isEmpty() || !options.caFile.isEmpty() ||
                       !options.certFile.isEmpty() || !options.keyFile.isEmpty() ||
                       !options.passwordFile.isEmpty() ||
                       options.queueLimit != MqttSettings::kDefaultQueueLimit;
    if (!given) return true;
    if (options.url.isEmpty()) {
        error = QStringLiteral("the --mqtt options need --mqtt URL");
        return false;
    }
    out = mqttSettings(options, error);
    return out.has_value();
}

std::optional<MqttSettings> mqttSettings(const MqttOptions& options, QString& error) {
    std::optional<QString> environment;
    if (const char* value = ::getenv(kMqttPasswordVariable)) {
        environment = QString::fromLocal8Bit(value);
    }
    return mqttSettings(options, environment, error);
}

}  // namespace orvek
