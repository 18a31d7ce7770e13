/* The image of a sample driver file: a small PE with one entry point and
 * the file's own name in its data, so that every file differs. Built with
 * -nostdlib; nothing ever loads it. */
#ifndef ZV_IMAGE_NAME
#error "ZV_IMAGE_NAME must name the file"
#endif

const char zvImageName[] = "Zevra sample driver image: " ZV_IMAGE_NAME;

long __stdcall DriverEntry(void* driverObject, void* registryPath)
{
    (void)driverObject;
    (void)registryPath;
    return (long)(zvImageName[0] == 0);
}
