import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Collections;
import java.util.HashSet;
import java.util.Set;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipOutputStream;

/**
 * Writes a runtime library the shrinker can read: the classes of java.base as Java 8 has them,
 * from the running JDK's own API signatures (lib/ct.sym, the signatures javac --release 8
 * compiles against). Their class files carry the JDK's newer version number, which the
 * shrinker refuses; as signatures without code they are Java 8 class files in all but that
 * number, which is set to Java 8's (52).
 * Usage: java Java8Runtime.java <out.jar>
 */
public final class Java8Runtime {
    public static void main(String[] args) throws IOException {
        Path ctSym = Paths.get(System.getProperty("java.home"), "lib", "ct.sym");
        Set<String> written = new HashSet<>();
        try (ZipFile in = new ZipFile(ctSym.toFile());
                ZipOutputStream out = new ZipOutputStream(new FileOutputStream(args[0]))) {
            for (ZipEntry entry : Collections.list(in.entries())) {
                // <releases>/<module>/<package path>/<Name>.sig; a folder holds the releases
                // its name lists ("87": Java 8 and 7).
                String[] part = entry.getName().split("/", 3);
                if (part.length < 3 || !part[0].contains("8") || !part[1].equals("java.base")
                        || !part[2].endsWith(".sig")) {
                    continue;
                }
                String name = part[2].substring(0, part[2].length() - 4) + ".class";
                if (!written.add(name)) continue;
                byte[] bytes;
                try (InputStream stream = in.getInputStream(entry)) {
                    bytes = stream.readAllBytes();
                }
                bytes[6] = 0;  // major version, big-endian, after the magic and the minor
                bytes[7] = 52;
                out.putNextEntry(new ZipEntry(name));
                out.write(bytes);
                out.closeEntry();
            }
        }
        if (written.isEmpty()) {
            throw new IOException(ctSym + " holds no class of Java 8's java.base");
        }
    }
}
