#include "record/MqttSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringDecoder>
#include <QUrl>
#include <cerrno>
#include <cstring>

#include "core/Error.h"

namespace orvek {
namespace {

// A password longer than this cannot go into an MQTT CONNECT packet.
constexpr qint64 kMaxPasswordBytes = 65535;
constexpr int kMaxQueueLimit = 10000000;

// Which part of a URL QUrl refused, in one line that names it: the user's escapes, the brackets
// of an IPv6 address, the port, or the host. `hostPort` is the text between the '@' (or "://")
// and the path.
QString whyNotAUrl(const QString& userInfo, const QString& hostPort) {
    QUrl probe(QStringLiteral("mqtt://h"));
    probe.setUserName(userInfo, QUrl::StrictMode);
    if (!probe.isValid()) return QStringLiteral("the user name holds a bad %-escape");
    const bool bracketed = hostPort.startsWith(u'[');
    const qsizetype close = hostPort.indexOf(u']');
    if (bracketed && close < 0) return QStringLiteral("'[' without ']' around the host");
    if (!bracketed && hostPort.count(u':') > 1)
        return QStringLiteral("an IPv6 address must stand in brackets ([::1])");
    const qsizetype colon = hostPort.indexOf(u':', bracketed ? close : 0);
    const QString host = colon < 0 ? hostPort : hostPort.left(colon);
    if (bracketed && host.size() != close + 1) return QStringLiteral("malformed: text after ']'");
    if (colon >= 0) {
        const QString port = hostPort.mid(colon + 1);
        for (QChar c : port)
            if (c < u'0' || c > u'9') return QStringLiteral("the port is not a number");
        if (port.size() > 5 || port.toInt() > 65535)
            return QStringLiteral("port %1 is out of range (1 to 65535)").arg(port);
    }
    return bracketed ? QStringLiteral("'%1' is not an IPv6 address").arg(host)
                     : QStringLiteral("'%1' is not a host name").arg(host);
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

// What makes `prefix` no topic prefix for our topics, or nothing: a wildcard would subscribe
// where it should publish, an empty level names a topic nobody subscribes to by accident, and
// "$" is the broker's.
QString topicPrefixProblem(const QString& prefix) {
    if (prefix.contains(u'+') || prefix.contains(u'#'))
        return QStringLiteral("holds an MQTT wildcard ('+' or '#')");
    if (prefix.split(u'/').contains(QString())) return QStringLiteral("has an empty level");
    if (prefix.startsWith(u'$'))
        return QStringLiteral("starts with '$', which is kept for the broker's own topics");
    if (hasControlCharacter(prefix)) return QStringLiteral("holds a control character");
    return {};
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

std::optional<MqttUrl> parseMqttUrl(const QString& text, QString& error) {
    // Nothing said here repeats the text before an '@': it may be a password typed by mistake.
    // QUrl's own error text quotes the whole URL, and is never shown for that reason.
    const QString what = QStringLiteral("MQTT URL: ");
    if (text.isEmpty()) return fail(error, what + QStringLiteral("empty"));
    if (hasControlCharacter(text) || text.contains(u' ')) {
        return fail(error, what + QStringLiteral("holds a blank or a control character"));
    }
    // QUrl reads "broker:1883" as a URL of the scheme "broker": the "//" is looked for here.
    const qsizetype schemeEnd = text.indexOf(QLatin1String("://"));
    const QString scheme = text.left(schemeEnd).toLower();
    if (schemeEnd <= 0 || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts"))) {
        bool plain = schemeEnd > 0;
        for (QChar c : scheme) plain = plain && (c.isLetterOrNumber() || c == u'+' || c == u'-');
        return fail(error, plain ? what + QStringLiteral("unknown scheme '%1' (use mqtt:// or "
                                                         "mqtts://)")
                                              .arg(scheme)
                                 : what + QStringLiteral("malformed: it must start with mqtt:// "
                                                         "or mqtts://"));
    }
    // The user part ends at the last '@', so that a password holding '/' still counts as one
    // (QUrl would end the authority there and take the rest for the path).
    const QString rest = text.mid(schemeEnd + 3);
    const qsizetype at = rest.lastIndexOf(u'@');
    const QString userInfo = at < 0 ? QString() : rest.left(at);
    if (userInfo.contains(u':')) {
        return fail(error, what + QStringLiteral("holds a password; give it in a file "
                                                 "(--mqtt-password-file) or in %1, never on the "
                                                 "command line")
                                      .arg(QLatin1String(kMqttPasswordVariable)));
    }
    if (at == 0) return fail(error, what + QStringLiteral("empty user name before '@'"));
    for (QChar c : {u'/', u'?', u'#'}) {
        if (userInfo.contains(c)) {
            return fail(error, what + QStringLiteral("malformed: '%1' before the '@' of the user "
                                                     "name")
                                          .arg(c));
        }
    }
    const QString hostPort = rest.mid(at + 1).section(u'/', 0, 0).section(u'?', 0, 0);

    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return fail(error, what + whyNotAUrl(userInfo, hostPort));
    if (url.hasQuery()) return fail(error, what + QStringLiteral("cannot carry a query ('?')"));
    if (url.host().isEmpty()) return fail(error, what + QStringLiteral("names no host"));
    // QUrl takes "host:" for the default port; a port left out by mistake is said.
    if (hostPort.endsWith(u':')) return fail(error, what + QStringLiteral("empty port after ':'"));

    MqttUrl out;
    out.tls = scheme == QLatin1String("mqtts");
    // A name in its ASCII form (an IDN as xn--…), which the broker's resolver takes; an IPv6
    // address without its brackets. QUrl writes a host name in lower case.
    out.host = url.host(QUrl::EncodeUnicode);
    out.port = url.port(out.tls ? MqttSettings::kTlsPort : MqttSettings::kPlainPort);
    if (out.port < 1) {
        return fail(error,
                    what + QStringLiteral("port %1 is out of range (1 to 65535)").arg(out.port));
    }
    out.user = url.userName(QUrl::FullyDecoded);
    if (hasControlCharacter(out.user) || out.user.contains(QChar::ReplacementCharacter)) {
        return fail(error, what + QStringLiteral("the user name holds a bad %-escape"));
    }

    // "#" starts QUrl's fragment; in a topic it is a wildcard like "+".
    const QString path = url.path(QUrl::FullyDecoded).mid(1) +
                         (url.hasFragment() ? u'#' + url.fragment(QUrl::FullyDecoded) : QString());
    if (!path.isEmpty()) {
        if (const QString why = topicPrefixProblem(path); !why.isEmpty()) {
            return fail(error, what + QStringLiteral("the topic prefix '%1' %2").arg(path, why));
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

    if (!options.discoveryPrefix.isEmpty()) {
        if (!options.discovery) {
            return fail(error, QStringLiteral("--mqtt-discovery-prefix needs --mqtt-discovery"));
        }
        if (const QString why = topicPrefixProblem(options.discoveryPrefix); !why.isEmpty()) {
            return fail(error, QStringLiteral("--mqtt-discovery-prefix: '%1' %2")
                                   .arg(options.discoveryPrefix, why));
        }
        s.discoveryPrefix = options.discoveryPrefix;
    }
    s.discovery = options.discovery;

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
    table.add({QStringLiteral("mqtt-discovery"),
               QStringLiteral("announce each instrument and its sensors to a home-automation hub "
                              "(Home Assistant's MQTT discovery) in retained configs, sent again "
                              "whenever the hub says it is back")});
    table.add({QStringLiteral("mqtt-discovery-prefix"),
               QStringLiteral("the discovery prefix the hub listens on (default homeassistant)"),
               QStringLiteral("PREFIX")});
}

bool mqttOptionsFrom(const OptionTable& table, MqttOptions& options, QString& error) {
    options.url = table.value(QStringLiteral("mqtt"));
    options.caFile = table.value(QStringLiteral("mqtt-cafile"));
    options.certFile = table.value(QStringLiteral("mqtt-cert"));
    options.keyFile = table.value(QStringLiteral("mqtt-key"));
    options.passwordFile = table.value(QStringLiteral("mqtt-password-file"));
    options.discovery = table.isSet(QStringLiteral("mqtt-discovery"));
    options.discoveryPrefix = table.value(QStringLiteral("mqtt-discovery-prefix"));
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
                       options.queueLimit != MqttSettings::kDefaultQueueLimit ||
                       options.discovery || !options.discoveryPrefix.isEmpty();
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
