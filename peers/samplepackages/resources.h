/* Resource ids shared by the sample installer and its resource script. */
#define ZV_RES_APP 101
